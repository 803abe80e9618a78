#include "launcher/channel/privatefolder.h"

#ifdef Q_OS_UNIX
#include "platform/filedescriptor.h"
#endif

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
    platform::FileDescriptor fd;
};

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens the folder itself into folder, never a link in its place, and checks the open folder,
// so that what is checked is what is used.
bool openOwnFolder(const QString &path, platform::FileDescriptor *folder, QString *refusal)
{
    folder->reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->isValid()) {
        *refusal = path + QStringLiteral(": ") + errnoText();
        return false;
    }
    struct stat status;
    if (::fstat(folder->get(), &status) != 0) {
        *refusal = path + QStringLiteral(": ") + errnoText();
    } else if (status.st_uid != ::geteuid()) {
        *refusal = path + QStringLiteral(": belongs to uid ") + QString::number(status.st_uid);
    } else if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        *refusal = path + QStringLiteral(": mode ") + QString::number(status.st_mode & 07777, 8)
                + QStringLiteral(" lets others in");
    } else {
        return true;
    }
    folder->reset();
    return false;
}

// A folder of the user's own made at path, or the one already there when it is the user's and
// nobody else may enter; false with the reason otherwise.
bool makeOwnFolder(const QString &path, platform::FileDescriptor *folder, QString *refusal)
{
    // The mode is checked on the open folder, whoever made it and whatever the umask.
    ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    return openOwnFolder(path, folder, refusal);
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
    auto handle = std::make_shared<Handle>();
    bool opened = false;
    // Made anew when missing, as Qt makes it for every program of the session: a removed
    // runtime folder comes back, and the instance and later starts must meet in it.
    if (!location.isEmpty() && QDir::isAbsolutePath(location))
        opened = makeOwnFolder(location, &handle->fd, &refusal);
    addRefusal(&refusals, refusal);
    const QString uid = QString::number(::geteuid());
    if (!opened) {
        // Anyone may plant something at this name in a shared temporary folder.
        refusal.clear();
        location = QDir::tempPath() + QStringLiteral("/skiff-") + uid;
        opened = makeOwnFolder(location, &handle->fd, &refusal);
        addRefusal(&refusals, refusal);
    }
    if (!opened) {
        // Below the user's home nobody else can plant anything.
        refusal.clear();
        const QString cache = cacheFolder();
        if (!cache.isEmpty()) {
            location = cache + QStringLiteral("/skiff-channel-") + uid;
            opened = makeOwnFolder(location, &handle->fd, &refusal);
        } else {
            refusal = QStringLiteral("no home folder for a folder of the user's own");
        }
        addRefusal(&refusals, refusal);
    }
    folder.m_refusal = refusals;
    if (!opened)
        return folder;
    const int fd = handle->fd.get();
    folder.m_handle = std::move(handle);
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
    return ::fstat(m_handle->fd.get(), &held) == 0 && held.st_nlink > 0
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
