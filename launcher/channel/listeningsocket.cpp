/*
 * Keeps a listening Unix socket at a path, tells whether the path still leads to it, and takes
 * connections and their bytes. listen() comes first: it records the device and inode of the socket
 * it placed, which standing() and retire() later compare with what lies at the path. It also opens
 * a spare descriptor, which acceptThroughReserve() gives up to take one connection after accept()
 * has reported OutOfDescriptors. userServerAnswers() uses none of this state.
 */
#include "launcher/channel/listeningsocket.h"

#include "launcher/channel/channelpeer.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Many starts at once each connect before the server's next pass; none may be turned away.
constexpr int PendingConnections = 4096;
// What one read takes of a connection: a command is a few bytes.
constexpr int ReadBytes = 65536;

// Call it right after the failure, before another system call can change errno.
QString errnoText(const char *what)
{
    return QLatin1String(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool fillAddress(sockaddr_un &address, const QByteArray &path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The extra byte is the closing NUL, which the copy below includes: a sun_path of 108 bytes
    // holds a path of at most 107.
    if (path.size() + 1 > int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    return true;
}

} // namespace

int ListeningSocket::listen(const QString &path)
{
    retire();
    m_path = path;
    m_error.clear();
    // Opened while descriptors are still to be had, and kept when listen() is called again.
    if (!m_reserve.isValid())
        m_reserve.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const QByteArray target = QFile::encodeName(path);
    // The socket is set up under a temporary name and then renamed, so a client never finds the
    // new socket at the final path before it listens. The length check applies to this longer
    // name: with process id 1234 the suffix ".1234.new" takes 9 bytes of the room.
    const QByteArray bound = target + '.' + QByteArray::number(QCoreApplication::applicationPid()) + ".new";
    sockaddr_un address;
    if (!fillAddress(address, bound)) {
        m_error = path + QStringLiteral(": path too long for a socket");
        return -1;
    }
    m_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_fd.isValid()) {
        m_error = errnoText("socket");
        return -1;
    }
    ::unlink(bound.constData());
    bool ready = ::bind(m_fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!ready)
        m_error = errnoText("bind");
    // The mode is narrowed to the owner before the socket listens and before it gets its final
    // name.
    ready = ready && ::chmod(bound.constData(), S_IRUSR | S_IWUSR) == 0;
    ready = ready && ::listen(m_fd.get(), PendingConnections) == 0;
    // The rename replaces an older socket at the path in one step, with no moment at which the
    // name is missing.
    if (ready && ::rename(bound.constData(), target.constData()) != 0) {
        m_error = errnoText("rename");
        ready = false;
    }
    if (!ready) {
        if (m_error.isEmpty())
            m_error = errnoText("listen");
        ::unlink(bound.constData());
        m_fd.reset();
        return -1;
    }
    // If this fails, m_placed stays false: the socket still listens, but standing() says Gone and
    // retire() leaves the path alone.
    struct stat status;
    if (::lstat(target.constData(), &status) == 0) {
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
        m_placed = true;
    }
    return m_fd.get();
}

ListeningSocket::Standing ListeningSocket::standing() const
{
    struct stat status;
    // Something at the path that is not a socket counts as Gone, not as Replaced.
    if (!m_placed || ::lstat(QFile::encodeName(m_path).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return Standing::Gone;
    if (quint64(status.st_dev) == m_device && quint64(status.st_ino) == m_inode)
        return Standing::Ours;
    return Standing::Replaced;
}

void ListeningSocket::retire()
{
    // A socket that has taken over the path belongs to another listener, so only our own is
    // unlinked. A second call finds m_placed false and removes nothing.
    if (m_placed && standing() == Standing::Ours)
        ::unlink(QFile::encodeName(m_path).constData());
    m_placed = false;
    m_fd.reset();
}

ListeningSocket::Accepted ListeningSocket::accept(platform::FileDescriptor *connection)
{
    for (;;) {
        const int fd = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            connection->reset(fd);
            return Accepted::Connection;
        }
        // These concern a signal or a single connection that failed before it was taken, so the
        // next one is tried.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Accepted::NoneWaiting;
        m_error = errnoText("accept");
        return errno == EMFILE || errno == ENFILE ? Accepted::OutOfDescriptors : Accepted::Failed;
    }
}

bool ListeningSocket::acceptThroughReserve(int waitMs, QByteArray *bytes)
{
    if (!m_reserve.isValid())
        return false;
    // Closing the spare frees the one descriptor that accept4 needs. The accepted connection is a
    // blocking one, so the poll below bounds the wait for its bytes.
    m_reserve.reset();
    platform::FileDescriptor connection(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.isValid()) {
        struct pollfd readable = {connection.get(), POLLIN, 0};
        if (::poll(&readable, 1, waitMs) > 0) {
            QByteArray buffer(ReadBytes, Qt::Uninitialized);
            const ssize_t got = ::read(connection.get(), buffer.data(), size_t(buffer.size()));
            if (got > 0)
                *bytes = buffer.left(int(got));
        }
    }
    const bool accepted = connection.isValid();
    // Must be closed before the spare is reopened, which needs the descriptor this frees. If the
    // reopening fails, the next call returns false at once.
    connection.reset();
    m_reserve.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return accepted;
}

ListeningSocket::Read ListeningSocket::read(int connection, QByteArray *bytes)
{
    QByteArray buffer(ReadBytes, Qt::Uninitialized);
    const ssize_t got = ::read(connection, buffer.data(), size_t(buffer.size()));
    if (got > 0) {
        *bytes = buffer.left(int(got));
        return Read::Data;
    }
    // A result of 0 is the peer's end of stream and falls through to Closed, as do the remaining
    // errors.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::Nothing;
    return Read::Closed;
}

bool ListeningSocket::userServerAnswers(const QString &path)
{
    sockaddr_un address;
    if (!fillAddress(address, QFile::encodeName(path)))
        return false;
    const platform::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.isValid())
        return false;
    // A socket file left by an ended process refuses the connection, and a missing one fails with
    // ENOENT; both mean that no server answers.
    const int result = ::connect(socket.get(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    // A full backlog is a server that lives all the same.
    if (result != 0)
        return errno == EAGAIN;
    // Nothing is sent, so the server sees a connection that closes without bytes.
    return launcher::ChannelPeer(socket.get()).isSameUser();
}
