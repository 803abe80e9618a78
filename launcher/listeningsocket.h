#pragma once

// The running instance's listening end of the command channel.

#include <QString>

class QLocalServer;

class ListeningSocket
{
public:
    // Makes server listen on path. On Unix the socket is bound under a name of its own and then
    // renamed onto path, which replaces at once the socket a dead instance left there (or a
    // predecessor's after an update restart) and leaves no moment without a socket.
    bool listen(QLocalServer *server, const QString &path);
    // Removes the socket file when it is still this server's; after an update restart it
    // belongs to the successor and stays.
    void retire();
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_placed = false;
};
