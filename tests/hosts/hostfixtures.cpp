/*
 * Sets a file's modification time to yesterday and reads modification times as text with
 * milliseconds, so tests can compare them.
 */
#include "tests/hosts/hostfixtures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

bool ageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
}

QString modificationStamp(const QString &path)
{
    return QFileInfo(path).lastModified().toString(Qt::ISODateWithMs);
}
