#pragma once

// The lock under which a start of the launcher decides whether it becomes the running instance.

#include <QString>

namespace launcher {

// An exclusive lock held by the kernel on an open file: it ends with the process however the
// process ends, so a killed start never leaves a lock behind, and the file's mere existence
// or content means nothing.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock when nobody holds it; never waits.
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_locked; }
    // Why the lock file could not be opened; empty when it could.
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    qintptr m_handle = -1;
    bool m_locked = false;
};

} // namespace launcher
