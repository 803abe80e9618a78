#include "safefiles/filereplace.h"

#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"
#include "safefiles/pathsplit.h"
#include "safefiles/posixfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefiles {

namespace {

// The permission bits of a mode in Qt's terms, as QFileInfo reports them for the owner.
QFileDevice::Permissions permissionsOf(mode_t mode)
{
    QFileDevice::Permissions permissions;
    if (mode & S_IRUSR)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IXUSR)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & S_IRGRP)
        permissions |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP)
        permissions |= QFileDevice::WriteGroup;
    if (mode & S_IXGRP)
        permissions |= QFileDevice::ExeGroup;
    if (mode & S_IROTH)
        permissions |= QFileDevice::ReadOther;
    if (mode & S_IWOTH)
        permissions |= QFileDevice::WriteOther;
    if (mode & S_IXOTH)
        permissions |= QFileDevice::ExeOther;
    return permissions;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},  {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &bit : bits) {
        if (permissions & bit.first)
            mode |= bit.second;
    }
    return mode;
}

// The folder that holds the file, opened once, and the file's name in it: every later step
// acts on this folder, whatever becomes of the path meanwhile.
struct Location
{
    platform::FileDescriptor folder;
    QByteArray name;
    bool exists = false; // a regular file stands at the name
    struct stat status = {};
};

// Opens our own folder from its parent, never through a link in its place.
int openOwnFolder(const QByteArray &folder)
{
    const PathSplit<QByteArray> split = splitLast(folder);
    if (!split.namesEntry())
        return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    platform::FileDescriptor parentFolder(::open(split.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder.isValid())
        return -1;
    return ::openat(parentFolder.get(), split.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FileResult openFolderOf(const QByteArray &path, Location &where, bool folderIsOurs = false)
{
    const PathSplit<QByteArray> split = splitLast(path);
    if (!split.namesEntry())
        return fileResult(FileStatus::Refused, QStringLiteral("not a file name"));
    where.name = split.name;
    // The folders above the file may be links the user made: only the file's own name, and
    // with folderIsOurs its folder's, is guarded.
    const int opened = folderIsOurs ? openOwnFolder(split.folder)
                                    : ::open(split.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!where.folder.reset(opened) || !where.folder.isValid()) {
        if (folderIsOurs && errno == ELOOP)
            return fileResult(FileStatus::Refused, QStringLiteral("a link stands in place of the folder"));
        return systemFailure(errno);
    }
    return fileResult(FileStatus::Done);
}

// What stands at the name in the located folder. followed: the name was a link at the path,
// entry the link's own status, and the located name is its target.
FileResult examineLocated(Location &where, LinkRule links, bool followed, const struct stat &entry);

FileResult locate(const QString &path, LinkRule links, Location &where, bool folderIsOurs = false)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return fileResult(FileStatus::Failed, QStringLiteral("no file name"));
    // Only a link that may be followed needs a look at the name by its path: in our own folders
    // the entry is looked at in its folder below, whatever it is.
    struct stat entry = {};
    bool entryExists = false;
    if (links == LinkRule::FollowTrustedLink) {
        entryExists = ::lstat(native.constData(), &entry) == 0;
        if (!entryExists && errno != ENOENT)
            return systemFailure(errno);
    }

    QByteArray target = native;
    const bool followed = entryExists && S_ISLNK(entry.st_mode) && links == LinkRule::FollowTrustedLink;
    if (followed) {
        char *resolved = ::realpath(native.constData(), nullptr);
        if (!resolved)
            return fileResult(FileStatus::Refused, QStringLiteral("link to a missing file: ") + platform::systemErrorText(errno));
        target = QByteArray(resolved);
        std::free(resolved);
    }
    const FileResult opened = openFolderOf(target, where, folderIsOurs);
    if (!opened.ok())
        return opened;
    return examineLocated(where, links, followed, entry);
}

FileResult examineLocated(Location &where, LinkRule links, bool followed, const struct stat &entry)
{
    if (::fstatat(where.folder.get(), where.name.constData(), &where.status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return systemFailure(errno);
        if (followed) // the target went away after the link was resolved
            return fileResult(FileStatus::Refused, QStringLiteral("link to a missing file"));
        where.exists = false;
        return fileResult(FileStatus::Done);
    }
    const mode_t type = where.status.st_mode & S_IFMT;
    if (type == S_IFDIR)
        return fileResult(FileStatus::Refused, QStringLiteral("a folder stands in place of the file"));
    if (type != S_IFREG) {
        // In our own folders a link or FIFO is only an entry to be replaced; it is never opened.
        if (links == LinkRule::ReplaceLink) {
            where.exists = false;
            return fileResult(FileStatus::Done);
        }
        return fileResult(FileStatus::Refused, type == S_IFLNK ? QStringLiteral("link that changed while it was followed")
                                                           : QStringLiteral("not a regular file"));
    }
    // A link planted by another user must not make us read or replace a file of a third one.
    if (followed && !linkMayBeFollowed(entry.st_uid, where.status.st_uid))
        return fileResult(FileStatus::Refused, QStringLiteral("link owned by another user than its target"));
    where.exists = true;
    return fileResult(FileStatus::Done);
}

// As locate, for the entry name of a held folder: the folder is never looked up again, and a
// link at the name is followed (with FollowTrustedLink) from the folder it stands in, every link
// on its way under the trusted-link rule.
FileResult locateIn(const ConfinedFolder &folder, const QString &name, LinkRule links, Location &where)
{
    where.name = QFile::encodeName(name);
    if (!folder.isOpen())
        return fileResult(FileStatus::Refused, QStringLiteral("the folder is not open"));
    if (where.name.contains('/') || !PathSplit<QByteArray>{QByteArray(), where.name}.namesEntry())
        return fileResult(FileStatus::Refused, QStringLiteral("not a file name"));
    if (!where.folder.reset(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0)) || !where.folder.isValid())
        return systemFailure(errno);
    struct stat entry = {};
    bool followed = false;
    if (links == LinkRule::FollowTrustedLink) {
        // The link is read through its own descriptor, so its target is that of the link looked at.
#ifndef Q_OS_LINUX
#error "a link is read here through a descriptor opened on the link itself (O_PATH), which only Linux has"
#endif
        const platform::FileDescriptor link(::openat(where.folder.get(), where.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (link.isValid() && ::fstat(link.get(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(link.get(), "", target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size())
                return fileResult(FileStatus::Refused, QStringLiteral("unreadable link"));
            target.resize(int(length));
            const PathSplit<QByteArray> split = splitLast(target);
            if (!split.namesEntry())
                return fileResult(FileStatus::Refused, QStringLiteral("link to no file name"));
            const QString targetFolder = QFile::decodeName(split.folder);
            const ConfinedFolder reached = !target.contains('/') ? ConfinedFolder(folder, QStringLiteral("."), ConfinedFolder::FolderLink::Trusted)
                : target.startsWith('/') ? ConfinedFolder(targetFolder, ConfinedFolder::FolderLink::Trusted)
                                         : ConfinedFolder(folder, targetFolder, ConfinedFolder::FolderLink::Trusted);
            if (!reached.isOpen()) {
                if (!reached.refusedLink().isEmpty())
                    return fileResult(FileStatus::Refused, QStringLiteral("link owned by another user than its target: ")
                                      + reached.refusedLink());
                return fileResult(FileStatus::Refused, QStringLiteral("link to a missing file"));
            }
            if (!where.folder.reset(::fcntl(reached.descriptor(), F_DUPFD_CLOEXEC, 0)) || !where.folder.isValid())
                return systemFailure(errno);
            where.name = split.name;
            followed = true;
        }
    }
    return examineLocated(where, links, followed, entry);
}

// Opens the located file without following a link and without blocking on a FIFO, and checks
// that it is the file that was located.
FileResult openLocated(const Location &where, int access, platform::FileDescriptor &file)
{
    file.reset(::openat(where.folder.get(), where.name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return systemFailure(errno);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return systemFailure(errno);
    if (!S_ISREG(opened.st_mode) || !sameFile(opened, where.status))
        return fileResult(FileStatus::Refused, QStringLiteral("file changed while it was opened"));
    return fileResult(FileStatus::Done);
}

// Reads to the end; with maxSize >= 0 stops as soon as the content would pass it (tooLarge set,
// errno untouched).
bool readAllBounded(int in, qint64 maxSize, QByteArray &content, bool &tooLarge)
{
    content.clear();
    tooLarge = false;
    return readToEnd(in, [&](const char *data, qint64 size) {
        if (maxSize >= 0 && content.size() + size > maxSize) {
            tooLarge = true;
            return false;
        }
        content.append(data, int(size));
        return true;
    });
}

bool readAll(int in, QByteArray &content)
{
    bool tooLarge = false;
    return readAllBounded(in, -1, content, tooLarge);
}

// A file that cannot be replaced keeping its owner is written over itself. The old content
// goes back if the new one does not fit, so a full disk costs nothing here either.
FileResult writeInPlace(const Location &where, const QByteArray &content)
{
    platform::FileDescriptor file;
    const FileResult opened = openLocated(where, O_RDWR, file);
    if (!opened.ok())
        return opened;
    QByteArray old;
    if (!readAll(file.get(), old))
        return systemFailure(errno);
    if (platform::writeAll(file.get(), content.constData(), content.size(), 0) && ::ftruncate(file.get(), off_t(content.size())) == 0)
        return file.reset() ? fileResult(FileStatus::Done) : systemFailure(errno);
    const int error = errno;
    platform::writeAll(file.get(), old.constData(), old.size(), 0);
    ::ftruncate(file.get(), off_t(old.size()));
    return systemFailure(error);
}

// The named temporary file of a replacement: hidden, and recognisable as ours, because a run
// killed between naming it and renaming it into place leaves it behind.
QByteArray leftoverPrefix(const QByteArray &name)
{
    return "." + name + ".tolvan-";
}

bool isLeftoverOf(const QByteArray &entry, const QByteArray &name)
{
    const QByteArray prefix = leftoverPrefix(name);
    if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < entry.size(); ++i) {
        if (entry.at(i) < '0' || entry.at(i) > '9')
            return false;
    }
    return true;
}

// What an earlier, killed replacement of the same file left beside it goes first.
void removeLeftovers(const Location &where)
{
    DIR *folder = openListing(where.folder.get());
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        struct stat st;
        if (isLeftoverOf(QByteArray(entry->d_name), where.name)
            && ::fstatat(where.folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(where.folder.get(), entry->d_name, 0);
    }
    ::closedir(folder);
}

// The temporary file beside the file; removed unless it was renamed into place.
class Replacement
{
public:
    explicit Replacement(const Location &where) : m_where(where) {}
    ~Replacement()
    {
        m_file.reset();
        if (!m_name.isEmpty())
            ::unlinkat(m_where.folder.get(), m_name.constData(), 0);
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // errno tells why not.
    bool create(mode_t mode)
    {
#ifdef Q_OS_LINUX
        // Unnamed until complete: a killed run leaves no stray file behind.
        if (m_file.reset(::openat(m_where.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)), m_file.isValid()) {
            m_unnamed = true;
            return true;
        }
        // Kernels and file systems without it answer one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = freeName();
            if (m_file.reset(::openat(m_where.folder.get(), name.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)),
                m_file.isValid()) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    int get() const { return m_file.get(); }

    // Puts the complete file in place of the file's name; false (errno set) leaves the file as it was.
    bool commit()
    {
#ifdef Q_OS_LINUX
        if (m_unnamed && !linkUnderFreeName())
            return false;
#endif
        if (!m_file.reset())
            return false;
        if (::renameat(m_where.folder.get(), m_name.constData(), m_where.folder.get(), m_where.name.constData()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    QByteArray freeName() const
    {
        return leftoverPrefix(m_where.name)
            + QByteArray::number(QRandomGenerator::global()->generate() % 1000000, 10).rightJustified(6, '0');
    }

#ifdef Q_OS_LINUX
    // A name for the unnamed file: it is linked in by its descriptor, through /proc or AT_EMPTY_PATH.
    bool linkUnderFreeName()
    {
        const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(m_file.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = freeName();
            int linked = ::linkat(AT_FDCWD, fdPath.constData(), m_where.folder.get(), name.constData(), AT_SYMLINK_FOLLOW);
            // Without /proc, linking a descriptor needs the privilege that AT_EMPTY_PATH asks for.
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(m_file.get(), "", m_where.folder.get(), name.constData(), AT_EMPTY_PATH);
            if (linked == 0) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
#endif

    const Location &m_where;
    platform::FileDescriptor m_file;
    QByteArray m_name; // the temporary file's name while it has one
    bool m_unnamed = false;
};

// Still the entry that was located: the file read (or no file) and not one put there since.
bool unchangedSinceLocated(const Location &where)
{
    struct stat now;
    if (::fstatat(where.folder.get(), where.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return !where.exists && errno == ENOENT;
    if (where.exists)
        return sameFile(now, where.status);
    return !S_ISREG(now.st_mode) && !S_ISDIR(now.st_mode);
}

FileResult readLocated(const FileResult &located, Location &where, QByteArray &content, FileState *state, qint64 maxSize)
{
    content.clear();
    if (state)
        *state = FileState();
    if (!located.ok())
        return located;
    if (!where.exists)
        return fileResult(FileStatus::Missing);
    platform::FileDescriptor file;
    const FileResult opened = openLocated(where, O_RDONLY, file);
    if (!opened.ok())
        return opened;
    bool tooLarge = false;
    if (!readAllBounded(file.get(), maxSize, content, tooLarge)) {
        const int error = errno;
        content.clear();
        return tooLarge ? fileResult(FileStatus::Refused, QStringLiteral("larger than it may be")) : systemFailure(error);
    }
    if (state)
        *state = FileState{true, quint64(where.status.st_dev), quint64(where.status.st_ino), permissionsOf(where.status.st_mode)};
    return fileResult(FileStatus::Done);
}

FileResult replaceLocated(const FileResult &located, Location &where, const QByteArray &content, const ReplaceRules &rules,
                          const FileState *expected)
{
    if (!located.ok())
        return located;
    if (expected
        && (expected->exists != where.exists
            || (where.exists
                && (expected->device != quint64(where.status.st_dev) || expected->inode != quint64(where.status.st_ino)))))
        return fileResult(FileStatus::Failed, QStringLiteral("file changed since it was read"));
    // As a save would say it, before anything is written.
    if (where.exists && ::faccessat(where.folder.get(), where.name.constData(), W_OK, AT_EACCESS) != 0)
        return fileResult(FileStatus::Failed, QStringLiteral("existing file is not writable: ") + platform::systemErrorText(errno));

    removeLeftovers(where);
    Replacement replacement(where);
    // A new file gets the permissions a created file gets (the umask applies); an existing
    // file's own ones are set once the owner is right.
    const mode_t newMode = rules.useNewFilePermissions ? modeOf(rules.newFilePermissions) : 0666;
    if (!replacement.create(where.exists || rules.useNewFilePermissions ? S_IRUSR | S_IWUSR : newMode)) {
        const int error = errno;
        const bool locked = error == EACCES || error == EPERM || error == EROFS;
        if (locked && where.exists && rules.inPlaceWhenFolderLocked)
            return writeInPlace(where, content);
        return systemFailure(error);
    }

    struct stat created;
    if (::fstat(replacement.get(), &created) != 0)
        return systemFailure(errno);
    if (where.exists) {
        // A root run must not hand the user's file to root; who may not give the file its
        // owner's name writes it in place.
        const bool otherOwner = created.st_uid != where.status.st_uid || created.st_gid != where.status.st_gid;
        if (otherOwner && ::fchown(replacement.get(), where.status.st_uid, where.status.st_gid) != 0) {
            if (errno != EPERM)
                return systemFailure(errno);
            return writeInPlace(where, content);
        }
        if (::fchmod(replacement.get(), where.status.st_mode & 07777) != 0)
            return systemFailure(errno);
    } else {
        takeFolderOwner(where.folder.get(), replacement.get());
        if (rules.useNewFilePermissions && ::fchmod(replacement.get(), newMode) != 0)
            return systemFailure(errno);
    }

    if (!platform::writeAll(replacement.get(), content.constData(), content.size()))
        return systemFailure(errno);
    if (!unchangedSinceLocated(where))
        return fileResult(FileStatus::Failed, QStringLiteral("file changed while it was replaced"));
    if (!replacement.commit())
        return systemFailure(errno);
    return fileResult(FileStatus::Done);
}

} // namespace

FileResult readWholeFile(const QString &path, LinkRule links, QByteArray &content, FileState *state, qint64 maxSize)
{
    Location where;
    return readLocated(locate(path, links, where), where, content, state, maxSize);
}

FileResult readWholeFile(const ConfinedFolder &folder, const QString &name, LinkRule links, QByteArray &content,
                         FileState *state, qint64 maxSize)
{
    Location where;
    return readLocated(locateIn(folder, name, links, where), where, content, state, maxSize);
}

FileResult replaceFile(const QString &path, const QByteArray &content, const ReplaceRules &rules, const FileState *expected)
{
    Location where;
    return replaceLocated(locate(path, rules.links, where, rules.folderIsOurs), where, content, rules, expected);
}

FileResult replaceFile(const ConfinedFolder &folder, const QString &name, const QByteArray &content,
                       const ReplaceRules &rules, const FileState *expected)
{
    Location where;
    return replaceLocated(locateIn(folder, name, rules.links, where), where, content, rules, expected);
}

bool isReplacementLeftover(const QString &entry, const QString &fileName)
{
    return isLeftoverOf(QFile::encodeName(entry), QFile::encodeName(fileName));
}

} // namespace safefiles
