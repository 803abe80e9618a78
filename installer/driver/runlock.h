#pragma once

// The lock that lets one run at a time work in an application folder.

#include "platform/filelock.h"

#include <QString>

namespace driver {

// The folder's FileLock, waited for. The file stays in place: a file removed while another
// process waits on it would let a third one lock a new file beside it.
class RunLock
{
public:
    enum class Outcome {
        Taken,
        TimedOut,    // another process held it all the time
        Unavailable, // the lock file cannot be opened, or is no regular file: error() says why
    };

    explicit RunLock(const QString &path);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Takes the lock, waiting up to timeoutMs while another process holds it.
    Outcome lock(int timeoutMs);
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    // How long lock() waited for another holder; 0 when the lock was free at once.
    qint64 waitedMs() const { return m_waitedMs; }

private:
    QString m_path;
    QString m_error;
    platform::FileLock m_file;
    qint64 m_waitedMs = 0;
};

} // namespace driver
