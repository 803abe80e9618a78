#include "launcher/channel/instancelock.h"

namespace launcher {

InstanceLock::InstanceLock(const QString &path) : m_path(path) {}

InstanceLock::~InstanceLock()
{
    unlock();
}

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    // Only the user's own processes decide in the user's channel folder.
    if (!m_file.isOpen() && !m_file.open(m_path, 0600)) {
        m_error = m_path + QStringLiteral(": ") + m_file.error();
        return false;
    }
    m_locked = m_file.tryLock() == platform::FileLock::Attempt::Taken;
    return m_locked;
}

void InstanceLock::unlock()
{
    if (!m_locked)
        return;
    m_file.unlock();
    m_locked = false;
}

} // namespace launcher
