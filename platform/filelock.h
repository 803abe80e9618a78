#pragma once

// An exclusive lock held by the kernel on an open file (flock here, LockFileEx on Windows): it
// ends with the process however the process ends, so a killed holder never leaves it behind,
// and the file's mere existence or content means nothing.

#include <QString>

namespace platform {

class FileLock
{
public:
    enum class Attempt { Taken, Held, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Opens the lock file, made with permissions (Unix mode bits) when missing. A link planted
    // at the name is never followed and nothing but a regular file is taken; where the folder
    // may not be written, a lock file already there is opened for reading, which locks as well.
    // Close-on-exec: a program started by the holder does not keep the lock. False with error().
    bool open(const QString &path, int permissions);
    bool isOpen() const { return m_handle != -1; }
    // Takes the lock when nobody holds it; never waits.
    Attempt tryLock();
    void unlock();
    // Why the file could not be opened or locked, in the system's words.
    QString error() const { return m_error; }

private:
    QString m_error;
    qintptr m_handle = -1;
};

} // namespace platform
