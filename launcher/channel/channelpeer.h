#pragma once

// The process at the other end of a connected local socket: who it runs as, and when it ends.

#include <QtGlobal>

namespace launcher {

class ChannelPeer
{
public:
    // descriptor: QLocalSocket::socketDescriptor() of a connected socket (a socket on Unix,
    // the client end of a named pipe on Windows). The peer is the process that listens.
    explicit ChannelPeer(qintptr descriptor);
    ~ChannelPeer();
    ChannelPeer(const ChannelPeer &) = delete;
    ChannelPeer &operator=(const ChannelPeer &) = delete;

    // 0 when the peer could not be told.
    qint64 processId() const { return m_pid; }
    // True only when the peer is known to run as the user of this process.
    bool isSameUser() const { return m_sameUser; }
    // Lets the peer take the foreground (Windows keeps it from a background process otherwise).
    void allowSetForeground() const;
    // Waits at most msecs for the peer process to end; true when it has ended.
    bool waitForEnd(int msecs) const;

private:
    qint64 m_pid = 0;
    bool m_sameUser = false;
    // A handle that stays with the process even after its id is reused: a pidfd on Linux, a
    // process handle on Windows; -1 where there is none.
    qintptr m_process = -1;
};

} // namespace launcher
