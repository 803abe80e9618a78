#include "launcher/launcherlog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace launcher {

namespace {

// Some thousand starts' worth of lines; with the older file, twice that stays for support.
constexpr qint64 LogFileBound = 1024 * 1024;
constexpr int LockPatienceMs = 100;

QtMessageHandler previousHandler = nullptr;
QMutex mutex;
QString folder;

QString folderPath()
{
    // A fixed folder name: the application name stays untouched, since changing it would
    // reach the plug-in as an exit request.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skiff");
}

QString previousFilePath()
{
    return folder + QStringLiteral("/skiff.previous.log");
}

QByteArray stamped(const QByteArray &text)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8()
            + QByteArray::number(QCoreApplication::applicationPid()) + ' ' + text + '\n';
}

#ifdef Q_OS_UNIX

// The file at the log's path, opened for appending and locked against the other Skiff
// processes of the user: the time is taken and the line written under the lock, so no line
// stands before an earlier one. Only a plain file of the user's own with a single name is
// written: a link planted in its place must not lead a line elsewhere. -1 when there is none.
int openLocked()
{
    const QByteArray path = QFile::encodeName(logFilePath());
    // A rotation by another process between the open and the lock leaves this one with the
    // old file; then the new one is opened.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 || opened.st_uid != ::geteuid()) {
            ::close(fd);
            return -1;
        }
        // A process stopped while it holds the lock must not stop everyone's logging: after a
        // short wait the line is written all the same.
        const QDeadlineTimer patience(LockPatienceMs);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !patience.hasExpired())
            QThread::usleep(200);
        struct stat named;
        if (::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

void appendLine(const QByteArray &text)
{
    int fd = openLocked();
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size >= LogFileBound) {
        // Under the lock: nobody else writes to the file while it is moved aside.
        if (::rename(QFile::encodeName(logFilePath()).constData(), QFile::encodeName(previousFilePath()).constData()) == 0) {
            ::close(fd);
            fd = openLocked();
            if (fd < 0)
                return;
        }
    }
    const QByteArray line = stamped(text);
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    Q_UNUSED(written)
    ::close(fd);
}

#else

// Opened for appending only, so that every write lands at the end whoever else writes; a lock on
// a byte far beyond the end keeps the lines in the order of their times, as on Unix.
HANDLE openLocked(const QString &path)
{
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    const QDeadlineTimer patience(LockPatienceMs);
    for (;;) {
        OVERLAPPED beyond = {};
        beyond.Offset = 0xFFFFFFF0u;
        beyond.OffsetHigh = 0x7FFFFFFFu;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond) || patience.hasExpired())
            break;
        QThread::usleep(200);
    }
    return file;
}

void appendLine(const QByteArray &text)
{
    const QString path = logFilePath();
    HANDLE file = openLocked(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(file, &size) && size.QuadPart >= LogFileBound
        && MoveFileExW(reinterpret_cast<const wchar_t *>(path.utf16()),
                       reinterpret_cast<const wchar_t *>(previousFilePath().utf16()), MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(file);
        file = openLocked(path);
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    const QByteArray line = stamped(text);
    DWORD written = 0;
    WriteFile(file, line.constData(), DWORD(line.size()), &written, nullptr);
    // Closing the handle ends the lock.
    CloseHandle(file);
}

#endif

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    previousHandler(type, context, message);
    const QByteArray text = qFormatLogMessage(type, context, message).toUtf8();
    QMutexLocker locker(&mutex);
    appendLine(text);
}

} // namespace

QString logFilePath()
{
    return folder + QStringLiteral("/skiff.log");
}

void installLogHandler()
{
    folder = folderPath();
    QDir().mkpath(folder);
    previousHandler = qInstallMessageHandler(handle);
}

} // namespace launcher
