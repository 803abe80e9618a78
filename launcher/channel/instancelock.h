#pragma once

// The lock under which a start of the launcher decides whether it becomes the running instance.

#include "platform/filelock.h"

#include <QString>

namespace launcher {

// The channel folder's FileLock: a killed start never leaves it behind.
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
    platform::FileLock m_file;
    bool m_locked = false;
};

} // namespace launcher
