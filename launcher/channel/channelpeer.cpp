/*
 * Identifies the process at the other end of a connected local channel and answers later questions
 * from what the constructor recorded. The constructor sets the process id, the same-user flag and
 * a process handle as far as the system supplies them; what fails keeps its default, which reads
 * as unknown. waitForEnd() prefers the handle, and outside Windows it falls back to polling the
 * process id.
 */
#include "launcher/channel/channelpeer.h"

#include "platform/useridentity.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace launcher {

#ifdef Q_OS_WIN

ChannelPeer::ChannelPeer(qintptr descriptor)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(HANDLE(descriptor), &pid) || pid == 0)
        return;
    m_pid = pid;
    // One right serves the user lookup, the other the wait. If the open is refused, the id still
    // serves allowSetForeground(), but isSameUser() stays false and waitForEnd() returns false at
    // once.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return;
    m_process = qintptr(process);
    const QByteArray peerUser = platform::processUserSid(process);
    // Without the test for empty, two failed lookups would compare equal and pass for the same
    // user.
    m_sameUser = !peerUser.isEmpty() && peerUser == platform::processUserSid(GetCurrentProcess());
}

ChannelPeer::~ChannelPeer()
{
    if (m_process != -1)
        CloseHandle(HANDLE(m_process));
}

void ChannelPeer::allowSetForeground() const
{
    if (m_pid != 0)
        AllowSetForegroundWindow(DWORD(m_pid));
}

bool ChannelPeer::waitForEnd(int msecs) const
{
    if (m_process == -1)
        return false;
    // The clamp matters: -1 converted to DWORD would be INFINITE and wait without end.
    return WaitForSingleObject(HANDLE(m_process), DWORD(qMax(0, msecs))) == WAIT_OBJECT_0;
}

#else

namespace {

// A process that has ended but is not yet reaped by its parent counts as ended.
bool processGone(qint64 pid)
{
    // Signal 0 only tests for existence. EPERM means that the process exists, so ESRCH alone
    // counts as gone.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself contain ")", so the search runs from
    // the end: in "12 (a) b) Z 1" the state is two characters after the last one.
    const int afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) == "Z";
}

} // namespace

ChannelPeer::ChannelPeer(qintptr descriptor)
{
#ifdef SO_PEERCRED
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return;
    m_pid = credentials.pid;
    m_sameUser = credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return;
    m_sameUser = uid == ::geteuid();
#endif
#ifdef SYS_pidfd_open
    // A failed call returns -1, the value for no handle, and waitForEnd() then polls the id.
    if (m_pid > 0)
        m_process = ::syscall(SYS_pidfd_open, pid_t(m_pid), 0);
#endif
}

ChannelPeer::~ChannelPeer()
{
    if (m_process >= 0)
        ::close(int(m_process));
}

void ChannelPeer::allowSetForeground() const
{
    // Nothing keeps a process from raising its window here.
}

bool ChannelPeer::waitForEnd(int msecs) const
{
    if (m_process >= 0) {
        struct pollfd ended = {int(m_process), POLLIN, 0};
        return ::poll(&ended, 1, qMax(0, msecs)) > 0;
    }
    if (m_pid <= 0)
        return false;
    const QDeadlineTimer deadline(qMax(0, msecs));
    while (!processGone(m_pid)) {
        // Tested after the probe, so even a wait of 0 looks once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

#endif

} // namespace launcher
