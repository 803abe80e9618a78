#include "platform/folderpath.h"

#include "platform/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

namespace {

bool makeOneFolder(const QString &folder, QString &reason)
{
#ifdef Q_OS_WIN
    if (CreateDirectoryW(reinterpret_cast<const wchar_t *>(fullNativePath(folder).utf16()), nullptr))
        return true;
#else
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
        return true;
#endif
    const int error = lastSystemError();
    if (QFileInfo(folder).isDir()) // made meanwhile by someone else
        return true;
    reason = systemErrorText(error);
    return false;
}

} // namespace

bool makeFolderPath(const QString &path, QString &reason)
{
    // From the deepest entry that is there, each missing folder in turn: a file on the way
    // gives the system's reason for the folder below it.
    QStringList missing;
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(folder)) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (missing.isEmpty())
        return QFileInfo(folder).isDir() || makeOneFolder(folder, reason);
    for (const QString &each : missing) {
        if (!makeOneFolder(each, reason))
            return false;
    }
    return true;
}

} // namespace platform
