#include "safefiles/filereplace.h"

#include "safefiles/confineddelete.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include "safefiles/posixfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>

// Qt's switch for reading owners and permissions on NTFS, off by default for speed.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#endif

namespace platform {

namespace {

FileResult result(FileStatus status, const QString &errorString = QString())
{
    return FileResult{status, errorString};
}

// No mark's first line is longer; a longer one is not read on.
constexpr int MaxFirstLine = 64 * 1024;

} // namespace

void readAsText(const QByteArray &bytes, const std::function<void(QTextStream &)> &reader)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    stream.setCodec("UTF-8");
    reader(stream);
}

#ifdef Q_OS_UNIX

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileResult failed(int error)
{
    return result(FileStatus::Failed, systemError(error));
}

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
    FileDescriptor folder;
    QByteArray name;
    bool exists = false; // a regular file stands at the name
    struct stat status = {};
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path's folder ("." for a bare name, "/" at the root) and its last component, which names an
// entry only when it is neither empty, "." nor "..".
struct SplitPath
{
    QByteArray folder;
    QByteArray name;
    bool namesEntry() const { return !name.isEmpty() && name != "." && name != ".."; }
};

SplitPath splitLast(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return {slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// Opens our own folder from its parent, never through a link in its place.
int openOwnFolder(const QByteArray &folder)
{
    const SplitPath split = splitLast(folder);
    if (!split.namesEntry())
        return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FileDescriptor parentFolder(::open(split.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder.isValid())
        return -1;
    return ::openat(parentFolder.get(), split.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FileResult openFolderOf(const QByteArray &path, Location &where, bool folderIsOurs = false)
{
    const SplitPath split = splitLast(path);
    if (!split.namesEntry())
        return result(FileStatus::Refused, QStringLiteral("not a file name"));
    where.name = split.name;
    // The folders above the file may be links the user made: only the file's own name, and
    // with folderIsOurs its folder's, is guarded.
    const int opened = folderIsOurs ? openOwnFolder(split.folder)
                                    : ::open(split.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!where.folder.reset(opened) || !where.folder.isValid()) {
        if (folderIsOurs && errno == ELOOP)
            return result(FileStatus::Refused, QStringLiteral("a link stands in place of the folder"));
        return failed(errno);
    }
    return result(FileStatus::Done);
}

// What stands at the name in the located folder. followed: the name was a link at the path,
// entry the link's own status, and the located name is its target.
FileResult examineLocated(Location &where, LinkRule links, bool followed, const struct stat &entry);

FileResult locate(const QString &path, LinkRule links, Location &where, bool folderIsOurs = false)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return result(FileStatus::Failed, QStringLiteral("no file name"));
    // Only a link that may be followed needs a look at the name by its path: in our own folders
    // the entry is looked at in its folder below, whatever it is.
    struct stat entry = {};
    bool entryExists = false;
    if (links == LinkRule::FollowTrustedLink) {
        entryExists = ::lstat(native.constData(), &entry) == 0;
        if (!entryExists && errno != ENOENT)
            return failed(errno);
    }

    QByteArray target = native;
    const bool followed = entryExists && S_ISLNK(entry.st_mode) && links == LinkRule::FollowTrustedLink;
    if (followed) {
        char *resolved = ::realpath(native.constData(), nullptr);
        if (!resolved)
            return result(FileStatus::Refused, QStringLiteral("link to a missing file: ") + systemError(errno));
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
            return failed(errno);
        if (followed) // the target went away after the link was resolved
            return result(FileStatus::Refused, QStringLiteral("link to a missing file"));
        where.exists = false;
        return result(FileStatus::Done);
    }
    const mode_t type = where.status.st_mode & S_IFMT;
    if (type == S_IFDIR)
        return result(FileStatus::Refused, QStringLiteral("a folder stands in place of the file"));
    if (type != S_IFREG) {
        // In our own folders a link or FIFO is only an entry to be replaced; it is never opened.
        if (links == LinkRule::ReplaceLink) {
            where.exists = false;
            return result(FileStatus::Done);
        }
        return result(FileStatus::Refused, type == S_IFLNK ? QStringLiteral("link that changed while it was followed")
                                                           : QStringLiteral("not a regular file"));
    }
    // A link planted by another user must not make us read or replace a file of a third one.
    if (followed && !linkMayBeFollowed(entry.st_uid, where.status.st_uid))
        return result(FileStatus::Refused, QStringLiteral("link owned by another user than its target"));
    where.exists = true;
    return result(FileStatus::Done);
}

// As locate, for the entry name of a held folder: the folder is never looked up again, and a
// link at the name is followed (with FollowTrustedLink) from the folder it stands in, every link
// on its way under the trusted-link rule.
FileResult locateIn(const ConfinedFolder &folder, const QString &name, LinkRule links, Location &where)
{
    where.name = QFile::encodeName(name);
    if (!folder.isOpen())
        return result(FileStatus::Refused, QStringLiteral("the folder is not open"));
    if (where.name.contains('/') || !SplitPath{QByteArray(), where.name}.namesEntry())
        return result(FileStatus::Refused, QStringLiteral("not a file name"));
    if (!where.folder.reset(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0)) || !where.folder.isValid())
        return failed(errno);
    struct stat entry = {};
    bool followed = false;
    if (links == LinkRule::FollowTrustedLink) {
        // The link is read through its own descriptor, so its target is that of the link looked at.
        const FileDescriptor link(::openat(where.folder.get(), where.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (link.isValid() && ::fstat(link.get(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(link.get(), "", target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size())
                return result(FileStatus::Refused, QStringLiteral("unreadable link"));
            target.resize(int(length));
            const SplitPath split = splitLast(target);
            if (!split.namesEntry())
                return result(FileStatus::Refused, QStringLiteral("link to no file name"));
            const QString targetFolder = QFile::decodeName(split.folder);
            const ConfinedFolder reached = !target.contains('/') ? ConfinedFolder(folder, QStringLiteral("."), ConfinedFolder::FolderLink::Trusted)
                : target.startsWith('/') ? ConfinedFolder(targetFolder, ConfinedFolder::FolderLink::Trusted)
                                         : ConfinedFolder(folder, targetFolder, ConfinedFolder::FolderLink::Trusted);
            if (!reached.isOpen()) {
                if (!reached.refusedLink().isEmpty())
                    return result(FileStatus::Refused, QStringLiteral("link owned by another user than its target: ")
                                      + reached.refusedLink());
                return result(FileStatus::Refused, QStringLiteral("link to a missing file"));
            }
            if (!where.folder.reset(::fcntl(reached.descriptor(), F_DUPFD_CLOEXEC, 0)) || !where.folder.isValid())
                return failed(errno);
            where.name = split.name;
            followed = true;
        }
    }
    return examineLocated(where, links, followed, entry);
}

// Opens the located file without following a link and without blocking on a FIFO, and checks
// that it is the file that was located.
FileResult openLocated(const Location &where, int access, FileDescriptor &file)
{
    file.reset(::openat(where.folder.get(), where.name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return failed(errno);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return failed(errno);
    if (!S_ISREG(opened.st_mode) || !sameFile(opened, where.status))
        return result(FileStatus::Refused, QStringLiteral("file changed while it was opened"));
    return result(FileStatus::Done);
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
    FileDescriptor file;
    const FileResult opened = openLocated(where, O_RDWR, file);
    if (!opened.ok())
        return opened;
    QByteArray old;
    if (!readAll(file.get(), old))
        return failed(errno);
    if (writeAll(file.get(), content.constData(), content.size(), 0) && ::ftruncate(file.get(), off_t(content.size())) == 0)
        return file.reset() ? result(FileStatus::Done) : failed(errno);
    const int error = errno;
    writeAll(file.get(), old.constData(), old.size(), 0);
    ::ftruncate(file.get(), off_t(old.size()));
    return failed(error);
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
    const int listing = ::openat(where.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return;
    }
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
#ifdef O_TMPFILE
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
        if (m_unnamed && !linkUnderFreeName())
            return false;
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

    const Location &m_where;
    FileDescriptor m_file;
    QByteArray m_name; // the temporary file's name while it has one
    bool m_unnamed = false;
};

// Opens for reading the regular file that found (an O_PATH descriptor of name in folder) stands for.
// Through /proc the very file found is opened, whatever has been put at the name since. Without
// /proc the name is opened again, without blocking and without a controlling terminal, and
// kept only while it is still the file found: only something swapped in between the look and
// this open can be opened then, and it is closed unread.
FileResult reopenForReading(int folder, const QByteArray &name, int linkFlag, int found, const struct stat &status,
                            FileDescriptor &file)
{
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(found);
    if (file.reset(::open(byDescriptor.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), file.isValid())
        return result(FileStatus::Done);
    if (errno != ENOENT)
        return failed(errno);
    file.reset(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | linkFlag));
    if (!file.isValid())
        return errno == ENOENT || errno == ENOTDIR ? result(FileStatus::Missing) : failed(errno);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return failed(errno);
    if (!S_ISREG(opened.st_mode) || !sameFile(opened, status)) {
        file.reset();
        return result(FileStatus::Refused, QStringLiteral("file changed while it was opened"));
    }
    return result(FileStatus::Done);
}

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

} // namespace

namespace {

EntryKind kindOf(const struct stat &entry)
{
    if (S_ISREG(entry.st_mode))
        return EntryKind::RegularFile;
    if (S_ISLNK(entry.st_mode))
        return EntryKind::Link;
    if (S_ISDIR(entry.st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

} // namespace

EntryKind entryKind(const QString &path)
{
    struct stat entry;
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return EntryKind::Missing;
    return kindOf(entry);
}

namespace {

FileResult readLocated(const FileResult &located, Location &where, QByteArray &content, FileState *state, qint64 maxSize);
FileResult replaceLocated(const FileResult &located, Location &where, const QByteArray &content, const ReplaceRules &rules,
                          const FileState *expected);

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

EntryKind entryKind(const ConfinedFolder &folder, const QString &name)
{
    struct stat entry;
    if (!folder.isOpen() || ::fstatat(folder.descriptor(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    return kindOf(entry);
}

namespace {

FileResult readLocated(const FileResult &located, Location &where, QByteArray &content, FileState *state, qint64 maxSize)
{
    content.clear();
    if (state)
        *state = FileState();
    if (!located.ok())
        return located;
    if (!where.exists)
        return result(FileStatus::Missing);
    FileDescriptor file;
    const FileResult opened = openLocated(where, O_RDONLY, file);
    if (!opened.ok())
        return opened;
    bool tooLarge = false;
    if (!readAllBounded(file.get(), maxSize, content, tooLarge)) {
        const int error = errno;
        content.clear();
        return tooLarge ? result(FileStatus::Refused, QStringLiteral("larger than it may be")) : failed(error);
    }
    if (state)
        *state = FileState{true, quint64(where.status.st_dev), quint64(where.status.st_ino), permissionsOf(where.status.st_mode)};
    return result(FileStatus::Done);
}

} // namespace

namespace {

FileResult readFirstLineAt(int folder, const QByteArray &name, int linkFlag, QByteArray &line);

} // namespace

FileResult readFirstLine(const QString &path, QByteArray &line)
{
    return readFirstLineAt(AT_FDCWD, QFile::encodeName(path), 0, line);
}

FileResult readFirstLine(const ConfinedFolder &folder, const QString &name, QByteArray &line)
{
    if (!folder.isOpen()) {
        line.clear();
        return result(FileStatus::Missing);
    }
    return readFirstLineAt(folder.descriptor(), QFile::encodeName(name), 0, line);
}

namespace {

FileResult readFirstLineAt(int folder, const QByteArray &name, int linkFlag, QByteArray &line)
{
    line.clear();
    // Found without opening it: for a FIFO or a device an open alone can act (a writer let go,
    // a watchdog armed, a tape rewound). Only the regular file found is then opened, by its
    // descriptor, so that nothing swapped in at the name meanwhile is.
    const FileDescriptor found(::openat(folder, name.constData(), O_PATH | O_CLOEXEC | linkFlag));
    if (!found.isValid())
        return errno == ENOENT || errno == ENOTDIR ? result(FileStatus::Missing) : failed(errno);
    struct stat status;
    if (::fstat(found.get(), &status) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
        return result(FileStatus::Refused, QStringLiteral("not a regular file"));
    FileDescriptor file;
    const FileResult opened = reopenForReading(folder, name, linkFlag, found.get(), status, file);
    if (!opened.ok())
        return opened;
    char buffer[4096];
    for (;;) {
        const ssize_t got = readRetrying(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int error = errno;
            line.clear();
            return failed(error);
        }
        const char *end = static_cast<const char *>(std::memchr(buffer, '\n', size_t(got)));
        line.append(buffer, int(end ? end + 1 - buffer : got));
        // A regular file reads short only at its end.
        if (end || got < ssize_t(sizeof buffer))
            return result(FileStatus::Done);
        if (line.size() > MaxFirstLine) {
            line.clear();
            return result(FileStatus::Refused, QStringLiteral("first line too long"));
        }
    }
}

} // namespace

namespace {

FileResult replaceLocated(const FileResult &located, Location &where, const QByteArray &content, const ReplaceRules &rules,
                          const FileState *expected)
{
    if (!located.ok())
        return located;
    if (expected
        && (expected->exists != where.exists
            || (where.exists
                && (expected->device != quint64(where.status.st_dev) || expected->inode != quint64(where.status.st_ino)))))
        return result(FileStatus::Failed, QStringLiteral("file changed since it was read"));
    // As a save would say it, before anything is written.
    if (where.exists && ::faccessat(where.folder.get(), where.name.constData(), W_OK, AT_EACCESS) != 0)
        return result(FileStatus::Failed, QStringLiteral("existing file is not writable: ") + systemError(errno));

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
        return failed(error);
    }

    struct stat created;
    if (::fstat(replacement.get(), &created) != 0)
        return failed(errno);
    if (where.exists) {
        // A root run must not hand the user's file to root; who may not give the file its
        // owner's name writes it in place.
        const bool otherOwner = created.st_uid != where.status.st_uid || created.st_gid != where.status.st_gid;
        if (otherOwner && ::fchown(replacement.get(), where.status.st_uid, where.status.st_gid) != 0) {
            if (errno != EPERM)
                return failed(errno);
            return writeInPlace(where, content);
        }
        if (::fchmod(replacement.get(), where.status.st_mode & 07777) != 0)
            return failed(errno);
    } else {
        takeFolderOwner(where.folder.get(), replacement.get());
        if (rules.useNewFilePermissions && ::fchmod(replacement.get(), newMode) != 0)
            return failed(errno);
    }

    if (!writeAll(replacement.get(), content.constData(), content.size()))
        return failed(errno);
    if (!unchangedSinceLocated(where))
        return result(FileStatus::Failed, QStringLiteral("file changed while it was replaced"));
    if (!replacement.commit())
        return failed(errno);
    return result(FileStatus::Done);
}

} // namespace

bool isReplacementLeftover(const QString &entry, const QString &fileName)
{
    return isLeftoverOf(QFile::encodeName(entry), QFile::encodeName(fileName));
}

#else

// Windows: the file's own name may be a reparse point (a symbolic link or junction).

namespace {

// Whether a link at the user's file may be followed: the link and its target belong to the same account.
bool trustedLink(const QFileInfo &link)
{
    ++qt_ntfs_permission_lookup;
    const QString linkOwner = link.owner();
    const QString targetOwner = QFileInfo(link.symLinkTarget()).owner();
    --qt_ntfs_permission_lookup;
    return !linkOwner.isEmpty() && linkOwner == targetOwner;
}

// The file to act on, or a result that ends the operation.
FileResult resolve(const QString &path, LinkRule links, QString &target, bool &linkToReplace)
{
    const QFileInfo info(path);
    target = path;
    linkToReplace = false;
    if (info.isSymLink()) {
        if (links == LinkRule::ReplaceLink) {
            linkToReplace = true;
            return result(FileStatus::Done);
        }
        if (!trustedLink(info))
            return result(FileStatus::Refused, QStringLiteral("link owned by another user than its target"));
        target = info.symLinkTarget();
    }
    if (QFileInfo(target).isDir())
        return result(FileStatus::Refused, QStringLiteral("a folder stands in place of the file"));
    return result(FileStatus::Done);
}

} // namespace

EntryKind entryKind(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return EntryKind::Link;
    if (!info.exists())
        return EntryKind::Missing;
    if (info.isDir())
        return EntryKind::Folder;
    return info.isFile() ? EntryKind::RegularFile : EntryKind::Other;
}

FileResult readWholeFile(const QString &path, LinkRule links, QByteArray &content, FileState *state, qint64 maxSize)
{
    content.clear();
    if (state)
        *state = FileState();
    QString target;
    bool linkToReplace = false;
    const FileResult resolved = resolve(path, links, target, linkToReplace);
    if (!resolved.ok())
        return resolved;
    if (linkToReplace || !QFileInfo::exists(target))
        return result(FileStatus::Missing);
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return result(FileStatus::Failed, file.errorString());
    content = maxSize < 0 ? file.readAll() : file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        return result(FileStatus::Failed, file.errorString());
    }
    if (maxSize >= 0 && content.size() > maxSize) {
        content.clear();
        return result(FileStatus::Refused, QStringLiteral("larger than it may be"));
    }
    if (state)
        *state = FileState{true, 0, 0, file.permissions()};
    return result(FileStatus::Done);
}

FileResult readFirstLine(const QString &path, QByteArray &line)
{
    line.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return result(FileStatus::Missing);
    if (!info.isFile())
        return result(FileStatus::Refused, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result(FileStatus::Failed, file.errorString());
    line = file.readLine(MaxFirstLine + 1);
    if (file.error() != QFileDevice::NoError) {
        line.clear();
        return result(FileStatus::Failed, file.errorString());
    }
    if (line.size() >= MaxFirstLine && !line.endsWith('\n') && !file.atEnd()) {
        line.clear();
        return result(FileStatus::Refused, QStringLiteral("first line too long"));
    }
    return result(FileStatus::Done);
}

bool isReplacementLeftover(const QString &, const QString &)
{
    return false;
}

// The held folder's forms go by its path here: the folder itself was opened under the link rule.
FileResult readWholeFile(const ConfinedFolder &folder, const QString &name, LinkRule links, QByteArray &content,
                         FileState *state, qint64 maxSize)
{
    return readWholeFile(folder.path() + '/' + name, links, content, state, maxSize);
}

FileResult readFirstLine(const ConfinedFolder &folder, const QString &name, QByteArray &line)
{
    if (!folder.isOpen()) {
        line.clear();
        return result(FileStatus::Missing);
    }
    return readFirstLine(folder.path() + '/' + name, line);
}

EntryKind entryKind(const ConfinedFolder &folder, const QString &name)
{
    return folder.isOpen() ? entryKind(folder.path() + '/' + name) : EntryKind::Missing;
}

FileResult replaceFile(const QString &path, const QByteArray &content, const ReplaceRules &rules, const FileState *expected)
{
    QString target;
    bool linkToReplace = false;
    const FileResult resolved = resolve(path, rules.links, target, linkToReplace);
    if (!resolved.ok())
        return resolved;
    if (expected && expected->exists != QFileInfo::exists(target))
        return result(FileStatus::Failed, QStringLiteral("file changed since it was read"));
    const QFileInfo folder(QFileInfo(path).path());
    if (rules.folderIsOurs && (folder.isSymLink() || folder.isJunction()))
        return result(FileStatus::Refused, QStringLiteral("a link stands in place of the folder"));
    // The link itself goes, never what it points to.
    if (linkToReplace && !QFile::remove(path))
        return result(FileStatus::Failed, QStringLiteral("cannot remove the link in place of the file"));
    const bool created = !QFileInfo::exists(target);
    QSaveFile file(target);
    file.setDirectWriteFallback(rules.inPlaceWhenFolderLocked);
    if (!file.open(QIODevice::WriteOnly))
        return result(FileStatus::Failed, file.errorString());
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return result(FileStatus::Failed, file.errorString());
    }
    if (!file.commit())
        return result(FileStatus::Failed, file.errorString());
    if (created && rules.useNewFilePermissions)
        QFile::setPermissions(target, rules.newFilePermissions);
    return result(FileStatus::Done);
}

FileResult replaceFile(const ConfinedFolder &folder, const QString &name, const QByteArray &content,
                       const ReplaceRules &rules, const FileState *expected)
{
    if (!folder.isOpen())
        return result(FileStatus::Refused, QStringLiteral("the folder is not open"));
    return replaceFile(folder.path() + '/' + name, content, rules, expected);
}

#endif

} // namespace platform
