#pragma once

// The owned POSIX file descriptor: whoever holds one closes it, whichever way a call leaves;
// and the one way to write a whole buffer through a descriptor.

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

// Writes all size bytes at the descriptor's position (offset < 0) or at offset; false with
// errno set when the system took fewer.
bool writeAll(int out, const char *data, qint64 size, qint64 offset = -1);

} // namespace platform

#endif
