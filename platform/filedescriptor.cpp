#include "platform/filedescriptor.h"

#ifdef Q_OS_UNIX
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

} // namespace platform

#endif
