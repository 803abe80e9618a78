#pragma once

// The owned POSIX file descriptor: whoever holds one closes it, whichever way a call leaves.

#include <QtGlobal>

#ifdef Q_OS_UNIX

namespace platform {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes the descriptor held so far and takes fd; false when that close reported an error.
    bool reset(int fd = -1);
    // Hands the descriptor on to a new owner (another FileDescriptor, a DIR stream) unclosed.
    int release();

private:
    int m_fd;
};

} // namespace platform

#endif
