#include "installer/hosts/userfile.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

namespace hosts {

bool readUserLines(const QString &path, QStringList &lines)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return true;
}

QString readUserText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    return stream.readAll();
}

bool readUserBytes(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool openReplacement(QSaveFile &file)
{
    // Not in text mode yet: bytes kept from the old file must not gain CR before LF.
    return file.open(QIODevice::WriteOnly);
}

void startText(QSaveFile &file, QTextStream &stream)
{
    file.setTextModeEnabled(true);
    stream.setDevice(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
}

bool replaceUserBytes(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    if (!openReplacement(file)) {
        error = file.errorString();
        return false;
    }
    // Committed only when every byte went out: a short file never replaces the user's.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool removeUserFile(const QString &path)
{
    return QFile::remove(path);
}

} // namespace hosts
