#include "launcher/launcherlog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QStandardPaths>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace launcher {

namespace {

QtMessageHandler previousHandler = nullptr;
QMutex mutex;
bool roleKnown = false;
QList<QByteArray> heldBack;

QString folderPath()
{
    // A fixed folder name: the application name stays untouched, since changing it would
    // reach the plug-in as an exit request.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skiff");
}

QString previousFilePath()
{
    return folderPath() + QStringLiteral("/skiff.previous.log");
}

// One write per line, appended, so that several Skiff processes can share the file. On Unix
// only a plain file of the user's own with a single name is written: a link planted in its
// place must not lead a line elsewhere.
void appendLine(const QByteArray &line)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(logFilePath()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid()) {
        const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
        Q_UNUSED(written)
    }
    ::close(fd);
#else
    QFile file(logFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
#endif
}

void writeHeldBack()
{
    for (const QByteArray &line : qAsConst(heldBack))
        appendLine(line);
    heldBack.clear();
    roleKnown = true;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    previousHandler(type, context, message);
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8()
            + QByteArray::number(QCoreApplication::applicationPid()) + ' ' + qFormatLogMessage(type, context, message).toUtf8()
            + '\n';
    QMutexLocker locker(&mutex);
    if (roleKnown)
        appendLine(line);
    else
        heldBack.append(line);
}

} // namespace

QString logFilePath()
{
    return folderPath() + QStringLiteral("/skiff.log");
}

void installLogHandler()
{
    previousHandler = qInstallMessageHandler(handle);
}

void beginInstanceLogFile()
{
    QMutexLocker locker(&mutex);
    QDir().mkpath(folderPath());
    QFile::remove(previousFilePath());
    QFile::rename(logFilePath(), previousFilePath());
    writeHeldBack();
}

void appendToCurrentLogFile()
{
    QMutexLocker locker(&mutex);
    QDir().mkpath(folderPath());
    writeHeldBack();
}

} // namespace launcher
