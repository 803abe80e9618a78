#include "platform/runlock.h"

#include "platform/systemerror.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Short against a run's length, long enough that a waiting run costs nothing meanwhile.
constexpr int PollIntervalMs = 10;

} // namespace

RunLock::RunLock(const QString &path) : m_path(path) {}

RunLock::~RunLock()
{
    // Closing the file ends the lock.
#ifdef Q_OS_WIN
    if (m_handle != -1)
        CloseHandle(HANDLE(m_handle));
#else
    if (m_handle != -1)
        ::close(int(m_handle));
#endif
}

RunLock::Outcome RunLock::lock(int timeoutMs)
{
    m_waitedMs = 0;
    if (m_handle == -1 && !open())
        return Outcome::Unavailable;
    QElapsedTimer waited;
    waited.start();
    for (bool first = true;; first = false) {
        const Attempt attempt = tryLock();
        if (attempt == Attempt::Taken) {
            m_waitedMs = first ? 0 : qMax<qint64>(waited.elapsed(), 1);
            return Outcome::Taken;
        }
        if (attempt == Attempt::Failed)
            return Outcome::Unavailable;
        if (waited.elapsed() >= timeoutMs)
            break;
        QThread::msleep(PollIntervalMs);
    }
    m_waitedMs = waited.elapsed();
    return Outcome::TimedOut;
}

#ifdef Q_OS_WIN

bool RunLock::open()
{
    // A link or junction planted at the name is opened as itself and refused, never followed.
    const QString native = fullNativePath(m_path);
    const auto name = reinterpret_cast<const wchar_t *>(native.utf16());
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);
    DWORD error = GetLastError();
    // A folder that an ordinary user may not write still serialises runs through a lock file
    // that is there already: a read handle takes the lock as well.
    if (file == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
        file = CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
            error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        m_error = systemErrorText(int(error));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    m_handle = qintptr(file);
    return true;
}

RunLock::Attempt RunLock::tryLock()
{
    OVERLAPPED whole = {};
    if (LockFileEx(HANDLE(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
        return Attempt::Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return Attempt::Held;
    m_error = systemErrorText(int(error));
    return Attempt::Failed;
}

#else

bool RunLock::open()
{
    // Close-on-exec: the CPU-type program must not keep the lock after this run. No link is
    // followed, and a FIFO planted at the name cannot hold the open.
    const QByteArray name = QFile::encodeName(m_path);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0666);
    int error = errno;
    // A folder this user may not write still serialises runs through a lock file that is there
    // already: flock needs no write access.
    if (fd < 0 && (error == EACCES || error == EROFS || error == EPERM)) {
        fd = ::open(name.constData(), O_RDONLY | flags);
        if (fd < 0 && errno != ENOENT)
            error = errno;
    }
    if (fd < 0) {
        m_error = systemErrorText(error);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    m_handle = fd;
    return true;
}

RunLock::Attempt RunLock::tryLock()
{
    int result;
    do
        result = ::flock(int(m_handle), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Attempt::Taken;
    if (errno == EWOULDBLOCK)
        return Attempt::Held;
    m_error = systemErrorText(errno);
    return Attempt::Failed;
}

#endif

} // namespace platform
