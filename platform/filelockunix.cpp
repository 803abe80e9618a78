/*
 * Locks a regular file through flock on the one descriptor that open stores, tryLock and unlock
 * use and the destructor closes. open must succeed before tryLock, since the lock is asked for on
 * that stored descriptor.
 */
#include "platform/filelock.h"

#include "platform/systemerror.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock()
{
    // Closing the file ends the lock.
    if (m_handle != -1)
        ::close(int(m_handle));
}

bool FileLock::open(const QString &path, int permissions)
{
    // A FIFO planted at the name cannot hold the open.
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | flags, mode_t(permissions));
    int error = errno;
    // flock needs no write access.
    if (fd < 0 && (error == EACCES || error == EROFS || error == EPERM)) {
        fd = ::open(name.constData(), O_RDONLY | flags);
        // ENOENT here keeps the first error: it would only say that there is no file to fall back
        // on, not why none could be made.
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

FileLock::Attempt FileLock::tryLock()
{
    int result;
    // A signal may interrupt the call, which is then repeated; with LOCK_NB a lock held elsewhere
    // comes back as EWOULDBLOCK.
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

void FileLock::unlock()
{
    if (m_handle != -1)
        ::flock(int(m_handle), LOCK_UN);
}

} // namespace platform
