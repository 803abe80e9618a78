#pragma once

// The running instance's listening end of the command channel on Unix: a socket file in the
// user's private folder.

#include "platform/filedescriptor.h"

#include <QByteArray>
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
    int descriptor() const { return m_fd.get(); }
    Standing standing() const;
    // Removes the socket file when it is still this server's (after an update restart it
    // belongs to the successor and stays) and closes the listening descriptor.
    void retire();
    QString error() const { return m_error; }

    enum class Accepted {
        Connection,
        NoneWaiting,
        // Every descriptor of the process is in use: the connection waits in the backlog, with
        // what its sender wrote.
        OutOfDescriptors,
        Failed,
    };
    // Takes in one waiting connection, non-blocking, into connection; error() says why not.
    Accepted accept(platform::FileDescriptor *connection);
    // Out of descriptors: gives up the reserve for one waiting connection, reads what it says
    // within waitMs and closes it, then holds the reserve again. False when none could be taken.
    bool acceptThroughReserve(int waitMs, QByteArray *bytes);

    enum class Read { Data, Nothing, Closed };
    // One read of what a connection holds, without waiting.
    static Read read(int connection, QByteArray *bytes);
    // True when something of this user's accepts connections at path: a server that lives.
    static bool userServerAnswers(const QString &path);

private:
    QString m_path;
    QString m_error;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_placed = false;
    platform::FileDescriptor m_fd;
    // Held open so that one descriptor can be freed for a connection when the process has run
    // out of them.
    platform::FileDescriptor m_reserve;
};
