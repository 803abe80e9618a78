#pragma once

// The running instance's listening end of the command channel on Unix: a socket file in the
// user's private folder.

#include <QString>

class ListeningSocket
{
public:
    // What stands at the channel's path now, seen from the socket this instance placed there.
    enum class Standing {
        Ours,
        // Nothing, or no socket: removed by someone, or never placed.
        Gone,
        // Another socket: a successor's (an update restart) or a dead instance's.
        Replaced,
    };

    // Binds and listens on path and returns the listening descriptor, -1 on failure. The socket
    // is bound under a name of its own and then renamed onto path, which replaces at once the
    // socket a dead instance left there (or a predecessor's after an update restart) and leaves
    // no moment without a socket. The descriptor stays this object's until retire().
    int listen(const QString &path);
    int descriptor() const { return m_fd; }
    Standing standing() const;
    // Removes the socket file when it is still this server's (after an update restart it
    // belongs to the successor and stays) and closes the listening descriptor.
    void retire();
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_placed = false;
    int m_fd = -1;
};
