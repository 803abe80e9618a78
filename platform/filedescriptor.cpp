/*
 * Closes or hands on an owned descriptor, and writes whole buffers by repeating the system call
 * until nothing is left.
 */
#include "platform/filedescriptor.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>

namespace platform {

bool FileDescriptor::reset(int fd)
{
    bool closed = true;
    if (m_fd >= 0)
        closed = ::close(m_fd) == 0;
    m_fd = fd;
    return closed;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool writeAll(int out, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        // Either call may take fewer bytes than asked: of 10 bytes with 4 taken, the next round
        // starts 4 further on with 6 left.
        const ssize_t written = offset < 0 ? ::write(out, data, size_t(size)) : ::pwrite(out, data, size_t(size), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = ENOSPC; // a write that takes nothing and reports nothing: the device is full
            return false;
        }
        data += written;
        size -= written;
        if (offset >= 0)
            offset += written;
    }
    return true;
}

} // namespace platform

#endif
