#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX

struct PrivateFolder::Handle
{
    explicit Handle(int fd) : fd(fd) {}
    ~Handle() { ::close(fd); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    const int fd;
};

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens the folder itself, never a link in its place, and checks the open folder, so that what
// is checked is what is used.
int openOwnFolder(const QString &path, QString *refusal)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *refusal = path + QStringLiteral(": ") + errnoText();
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        *refusal = path + QStringLiteral(": ") + errnoText();
    } else if (status.st_uid != ::geteuid()) {
        *refusal = path + QStringLiteral(": belongs to uid ") + QString::number(status.st_uid);
    } else if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        *refusal = path + QStringLiteral(": mode ") + QString::number(status.st_mode & 07777, 8)
                + QStringLiteral(" lets others in");
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

PrivateFolder PrivateFolder::forCommandChannel()
{
    PrivateFolder folder;
    QString runtimeRefusal;
    QString location = qEnvironmentVariable("XDG_RUNTIME_DIR");
    int fd = -1;
    if (!location.isEmpty() && QDir::isAbsolutePath(location))
        fd = openOwnFolder(location, &runtimeRefusal);
    if (fd < 0) {
        location = QDir::tempPath() + QStringLiteral("/skiff-") + QString::number(::geteuid());
        // The mode is checked on the open folder below, whoever made it and whatever the umask.
        ::mkdir(QFile::encodeName(location).constData(), S_IRWXU);
        QString refusal;
        fd = openOwnFolder(location, &refusal);
        if (fd < 0) {
            folder.m_refusal = runtimeRefusal.isEmpty() ? refusal : runtimeRefusal + QStringLiteral("; ") + refusal;
            return folder;
        }
        folder.m_refusal = runtimeRefusal;
    }
    folder.m_handle = std::make_shared<const Handle>(fd);
    folder.m_location = location;
    const QString throughHandle = QStringLiteral("/proc/self/fd/") + QString::number(fd);
    folder.m_entryBase = ::access(QFile::encodeName(throughHandle).constData(), X_OK) == 0 ? throughHandle : location;
    return folder;
}

QString PrivateFolder::entryPath(const QString &name) const
{
    return m_entryBase + QLatin1Char('/') + name;
}

#else

struct PrivateFolder::Handle
{
};

// The temporary folder of a Windows user lies in the user's profile, which only the user and
// the administrators may write.
PrivateFolder PrivateFolder::forCommandChannel()
{
    PrivateFolder folder;
    folder.m_location = QDir::tempPath();
    folder.m_entryBase = folder.m_location;
    return folder;
}

QString PrivateFolder::entryPath(const QString &name) const
{
    return m_entryBase + QLatin1Char('/') + name;
}

#endif

} // namespace platform
