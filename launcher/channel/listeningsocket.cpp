#include "launcher/channel/listeningsocket.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Many starts at once each connect before the server's next pass; none may be turned away.
constexpr int PendingConnections = 4096;

QString errnoText(const char *what)
{
    return QLatin1String(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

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

int ListeningSocket::listen(const QString &path)
{
    retire();
    m_path = path;
    m_error.clear();
    const QByteArray target = QFile::encodeName(path);
    const QByteArray bound = target + '.' + QByteArray::number(QCoreApplication::applicationPid()) + ".new";
    sockaddr_un address;
    if (!fillAddress(address, bound)) {
        m_error = path + QStringLiteral(": path too long for a socket");
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = errnoText("socket");
        return -1;
    }
    ::unlink(bound.constData());
    bool ready = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!ready)
        m_error = errnoText("bind");
    ready = ready && ::chmod(bound.constData(), S_IRUSR | S_IWUSR) == 0;
    ready = ready && ::listen(fd, PendingConnections) == 0;
    if (ready && ::rename(bound.constData(), target.constData()) != 0) {
        m_error = errnoText("rename");
        ready = false;
    }
    if (!ready) {
        if (m_error.isEmpty())
            m_error = errnoText("listen");
        ::unlink(bound.constData());
        ::close(fd);
        return -1;
    }
    struct stat status;
    if (::lstat(target.constData(), &status) == 0) {
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
        m_placed = true;
    }
    m_fd = fd;
    return fd;
}

ListeningSocket::Standing ListeningSocket::standing() const
{
    struct stat status;
    if (!m_placed || ::lstat(QFile::encodeName(m_path).constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return Standing::Gone;
    if (quint64(status.st_dev) == m_device && quint64(status.st_ino) == m_inode)
        return Standing::Ours;
    return Standing::Replaced;
}

void ListeningSocket::retire()
{
    if (m_placed && standing() == Standing::Ours)
        ::unlink(QFile::encodeName(m_path).constData());
    m_placed = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
