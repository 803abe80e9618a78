/*
 * Puts a listening Unix socket at a path in one step and removes it only while it is still the
 * same file. listen() prepares the socket under a temporary name, renames it into place, notes the
 * file's device and inode, then hands the descriptor to the QLocalServer; retire() later compares
 * those two numbers. Elsewhere QLocalServer does the work itself.
 */
#include "launcher/listeningsocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Many starts at once each connect before the server's next pass; none may be turned away.
constexpr int PendingConnections = 4096;

} // namespace

#ifdef Q_OS_UNIX

namespace {

QString errnoText(const char *what)
{
    return QLatin1String(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// False when path and its terminating zero do not fit: with a 108-byte sun_path, 107 bytes pass
// and 108 do not.
bool fillAddress(sockaddr_un &address, const QByteArray &path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() + 1 > int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    return true;
}

} // namespace

bool ListeningSocket::listen(QLocalServer *server, const QString &path)
{
    m_path = path;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray bound = target + '.' + QByteArray::number(QCoreApplication::applicationPid()) + ".new";
    sockaddr_un address;
    if (!fillAddress(address, bound)) {
        m_error = path + QStringLiteral(": path too long for a socket");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errnoText("socket");
        return false;
    }
    ::unlink(bound.constData());
    // bind() fails on an existing file, hence the unlink of a leftover with this process id.
    bool ready = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!ready)
        m_error = errnoText("bind");
    // Before listen(), since connections are refused until then: nobody gets in under wider
    // permissions.
    ready = ready && ::chmod(bound.constData(), S_IRUSR | S_IWUSR) == 0;
    ready = ready && ::listen(fd, PendingConnections) == 0;
    if (ready && ::rename(bound.constData(), target.constData()) != 0) {
        m_error = errnoText("rename");
        ready = false;
    }
    if (!ready) {
        // errno is read first, as unlink() and close() may overwrite it.
        if (m_error.isEmpty())
            m_error = errnoText("listen");
        ::unlink(bound.constData());
        ::close(fd);
        return false;
    }
    struct stat status;
    // A rename keeps the inode, so this identifies our file; if lstat() fails, retire() leaves the
    // path alone.
    if (::lstat(target.constData(), &status) == 0) {
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
        m_placed = true;
    }
    server->setMaxPendingConnections(PendingConnections);
    // On success the server owns fd; on failure it is closed here.
    if (!server->listen(qintptr(fd))) {
        m_error = server->errorString();
        ::close(fd);
        retire();
        return false;
    }
    return true;
}

void ListeningSocket::retire()
{
    if (!m_placed)
        return;
    // A second call does nothing.
    m_placed = false;
    const QByteArray target = QFile::encodeName(m_path);
    struct stat status;
    if (::lstat(target.constData(), &status) == 0 && quint64(status.st_dev) == m_device
        && quint64(status.st_ino) == m_inode)
        ::unlink(target.constData());
}

#else

bool ListeningSocket::listen(QLocalServer *server, const QString &path)
{
    m_path = path;
    // Takes effect only when set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(PendingConnections);
    if (!server->listen(path)) {
        m_error = server->errorString();
        return false;
    }
    return true;
}

// A named pipe ends with its last handle.
void ListeningSocket::retire() {}

#endif
