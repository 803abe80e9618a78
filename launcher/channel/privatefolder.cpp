#include "launcher/channel/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace launcher {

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

// A folder of the user's own made at path, or the one already there when it is the user's and
// nobody else may enter; -1 with the reason otherwise.
int makeOwnFolder(const QString &path, QString *refusal)
{
    // The mode is checked on the open folder, whoever made it and whatever the umask.
    ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    return openOwnFolder(path, refusal);
}

// The user's cache folder ($XDG_CACHE_HOME, or .cache in the home folder), made when missing.
QString cacheFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    ::mkdir(QFile::encodeName(cache).constData(), S_IRWXU);
    return cache;
}

void addRefusal(QString *refusals, const QString &refusal)
{
    if (!refusal.isEmpty())
        *refusals += (refusals->isEmpty() ? QString() : QStringLiteral("; ")) + refusal;
}

} // namespace

PrivateFolder PrivateFolder::forCommandChannel()
{
    PrivateFolder folder;
    QString refusals;
    QString refusal;
    QString location = qEnvironmentVariable("XDG_RUNTIME_DIR");
    int fd = -1;
    // Made anew when missing, as Qt makes it for every program of the session: a removed
    // runtime folder comes back, and the instance and later starts must meet in it.
    if (!location.isEmpty() && QDir::isAbsolutePath(location))
        fd = makeOwnFolder(location, &refusal);
    addRefusal(&refusals, refusal);
    const QString uid = QString::number(::geteuid());
    if (fd < 0) {
        // Anyone may plant something at this name in a shared temporary folder.
        refusal.clear();
        location = QDir::tempPath() + QStringLiteral("/skiff-") + uid;
        fd = makeOwnFolder(location, &refusal);
        addRefusal(&refusals, refusal);
    }
    if (fd < 0) {
        // Below the user's home nobody else can plant anything.
        refusal.clear();
        const QString cache = cacheFolder();
        if (!cache.isEmpty()) {
            location = cache + QStringLiteral("/skiff-channel-") + uid;
            fd = makeOwnFolder(location, &refusal);
        } else {
            refusal = QStringLiteral("no home folder for a folder of the user's own");
        }
        addRefusal(&refusals, refusal);
    }
    folder.m_refusal = refusals;
    if (fd < 0)
        return folder;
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

bool PrivateFolder::isInPlace() const
{
    if (!m_handle)
        return false;
    struct stat held;
    struct stat named;
    // A removed folder keeps no link, even while it is held open.
    return ::fstat(m_handle->fd, &held) == 0 && held.st_nlink > 0
            && ::lstat(QFile::encodeName(m_location).constData(), &named) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino;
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

bool PrivateFolder::isInPlace() const
{
    return QFileInfo(m_location).isDir();
}

#endif

} // namespace launcher
