#include "launcher/channel/instancelock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace launcher {

InstanceLock::InstanceLock(const QString &path) : m_path(path) {}

InstanceLock::~InstanceLock()
{
    unlock();
#ifdef Q_OS_WIN
    if (m_handle != -1)
        CloseHandle(HANDLE(m_handle));
#else
    if (m_handle != -1)
        ::close(int(m_handle));
#endif
}

#ifdef Q_OS_WIN

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    if (m_handle == -1) {
        const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(m_path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            m_error = m_path + QStringLiteral(": error ") + QString::number(GetLastError());
            return false;
        }
        m_handle = qintptr(file);
    }
    OVERLAPPED whole = {};
    m_locked = LockFileEx(HANDLE(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole);
    return m_locked;
}

void InstanceLock::unlock()
{
    if (!m_locked)
        return;
    OVERLAPPED whole = {};
    UnlockFileEx(HANDLE(m_handle), 0, 1, 0, &whole);
    m_locked = false;
}

#else

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    if (m_handle == -1) {
        // Close-on-exec: an update restart must not inherit the lock of its predecessor.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_error = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_handle = fd;
    }
    m_locked = ::flock(int(m_handle), LOCK_EX | LOCK_NB) == 0;
    return m_locked;
}

void InstanceLock::unlock()
{
    if (!m_locked)
        return;
    ::flock(int(m_handle), LOCK_UN);
    m_locked = false;
}

#endif

} // namespace launcher
