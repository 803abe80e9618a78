#include "safefiles/confineddelete.h"

#include "safefiles/filecopy.h"
#ifndef Q_OS_WIN
#include "safefiles/posixfile.h"
#endif

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace safefiles {

namespace {

QStringList componentsOf(const QString &relative)
{
#ifdef Q_OS_WIN
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return relative.split(separators);
#else
    return relative.split(QLatin1Char('/'));
#endif
}

} // namespace

bool ConfinedFolder::isCleanRelative(const QString &relative)
{
    if (relative.isEmpty())
        return false;
    const QStringList components = componentsOf(relative);
    for (const QString &component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || component.contains(QChar(0)))
            return false;
#ifdef Q_OS_WIN
        // Windows drops trailing dots and blanks and reads ":" as a stream or a drive, so such a
        // name would not be the one that was checked.
        if (component.endsWith('.') || component.endsWith(' ') || component.contains(':'))
            return false;
#endif
    }
    return true;
}

ConfinedResult ConfinedFolder::makeFolder(const QString &relative)
{
    bool madeNow;
    return makeFolder(relative, madeNow);
}

#ifndef Q_OS_WIN

namespace {

// Folders are held as O_PATH descriptors, and a link on a Trusted walk is read through one
// opened on the link itself (readlinkat with an empty path), so that its target is that of the
// link looked at. Another Unix needs its own form of that walk.
#ifndef Q_OS_LINUX
#error "the confined folder's walk reads links through O_PATH descriptors, which only Linux has"
#endif
constexpr int FolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool isFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

ConfinedResult resultOfErrno()
{
    switch (errno) {
    case ENOENT:
        return ConfinedResult::Missing;
    case ELOOP:
    case ENOTDIR:
        return ConfinedResult::Refused;
    default:
        return ConfinedResult::Failed;
    }
}

// Opens the folder named by one component of the open folder `at`, never a link: with O_PATH,
// O_NOFOLLOW would hand out the link itself, so the result is checked to be a folder.
ConfinedResult openSubFolder(int at, const QByteArray &name, platform::FileDescriptor &folder)
{
    platform::FileDescriptor opened(::openat(at, name.constData(), FolderOpenFlags | O_NOFOLLOW));
    if (!opened.isValid())
        return resultOfErrno();
    if (!isFolder(opened.get()))
        return ConfinedResult::Refused;
    folder.reset(opened.release());
    return ConfinedResult::Done;
}

// Where an operation on a relative name acts: the folder that holds its last component, reached
// from the root one component at a time, and that component's name.
struct Place
{
    platform::FileDescriptor held; // the last folder on the way, kept open while the place is used
    int folder = -1; // held, or the root itself for a single component
    QByteArray name;
};

ConfinedResult openParent(int root, const QString &relative, Place &place)
{
    if (root < 0)
        return ConfinedResult::Refused;
    if (!ConfinedFolder::isCleanRelative(relative))
        return ConfinedResult::Refused;
    place.folder = root;
    if (!relative.contains(QLatin1Char('/'))) {
        place.name = QFile::encodeName(relative);
        return ConfinedResult::Done;
    }
    const QStringList components = componentsOf(relative);
    for (int i = 0; i + 1 < components.size(); ++i) {
        const ConfinedResult step = openSubFolder(place.folder, QFile::encodeName(components.at(i)), place.held);
        if (step != ConfinedResult::Done)
            return step;
        place.folder = place.held.get();
    }
    place.name = QFile::encodeName(components.last());
    return ConfinedResult::Done;
}

// A Trusted walk: the links it has followed so far (a loop of links ends it), what it
// refused, and whether it makes missing folders.
struct TrustedWalk
{
    int linksFollowed = 0;
    bool make = false;
    QString refusedLink;
};

constexpr int MaxLinksFollowed = 40; // as the kernel's own limit

QString joined(const QString &shown, const QByteArray &component)
{
    if (shown.isEmpty())
        return QFile::decodeName(component);
    if (shown.endsWith('/'))
        return shown + QFile::decodeName(component);
    return shown + '/' + QFile::decodeName(component);
}

ConfinedResult walkTrusted(int start, const QByteArray &path, const QString &shownStart, TrustedWalk &walk,
                           platform::FileDescriptor &folder);

// Follows the link `link` (opened on the link itself) that stands in the open folder `at`. The
// target is read from the link's own descriptor, so it is the link that was looked at.
ConfinedResult followTrusted(int at, int link, const struct stat &linkStatus, const QString &shown, TrustedWalk &walk,
                             platform::FileDescriptor &folder)
{
    if (++walk.linksFollowed > MaxLinksFollowed)
        return ConfinedResult::Refused;
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(link, "", target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size())
        return ConfinedResult::Failed;
    target.resize(int(length));
    const bool absolute = target.startsWith('/');
    platform::FileDescriptor root;
    if (absolute) {
        root.reset(::open("/", FolderOpenFlags));
        if (!root.isValid())
            return ConfinedResult::Failed;
    }
    // A link leads only to what is there: nothing is made at a place another account chose.
    const bool make = walk.make;
    walk.make = false;
    const QString shownParent = shown.left(qMax(0, shown.lastIndexOf('/')));
    const ConfinedResult reached = walkTrusted(absolute ? root.get() : at, target,
                                               absolute ? QStringLiteral("/") : shownParent, walk, folder);
    walk.make = make;
    if (reached != ConfinedResult::Done)
        return reached;
    struct stat targetStatus;
    if (::fstat(folder.get(), &targetStatus) != 0)
        return ConfinedResult::Failed;
    if (!linkMayBeFollowed(linkStatus.st_uid, targetStatus.st_uid)) {
        folder.reset();
        walk.refusedLink = shown;
        return ConfinedResult::Refused;
    }
    return ConfinedResult::Done;
}

// One component of a Trusted walk: the folder `name` of the open folder `at`, made when missing.
ConfinedResult stepTrusted(int at, const QByteArray &name, const QString &shown, TrustedWalk &walk, platform::FileDescriptor &folder)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::FileDescriptor entry(::openat(at, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.isValid()) {
            if (errno != ENOENT || !walk.make || attempt > 0)
                return resultOfErrno();
            if (::mkdirat(at, name.constData(), 0777) == 0)
                takeFolderOwnerAt(at, name.constData());
            else if (errno != EEXIST)
                return ConfinedResult::Failed;
            continue;
        }
        struct stat status;
        if (::fstat(entry.get(), &status) != 0)
            return ConfinedResult::Failed;
        if (S_ISDIR(status.st_mode)) {
            folder.reset(entry.release());
            return ConfinedResult::Done;
        }
        if (!S_ISLNK(status.st_mode)) {
            errno = ENOTDIR; // as a walk by path says it, for the log
            return ConfinedResult::Refused;
        }
        return followTrusted(at, entry.get(), status, shown, walk, folder);
    }
    return ConfinedResult::Failed;
}

// Walks path from the open folder start, one component at a time; shownStart is start's path,
// from which the refused link's path is told.
ConfinedResult walkTrusted(int start, const QByteArray &path, const QString &shownStart, TrustedWalk &walk,
                           platform::FileDescriptor &folder)
{
    platform::FileDescriptor current(::openat(start, ".", FolderOpenFlags));
    if (!current.isValid())
        return resultOfErrno();
    QString shown = shownStart;
    const QList<QByteArray> components = path.split('/');
    for (const QByteArray &component : components) {
        if (component.isEmpty() || component == ".")
            continue;
        shown = joined(shown, component);
        platform::FileDescriptor next;
        if (component == "..") { // never a link: the folder's own parent
            next.reset(::openat(current.get(), "..", FolderOpenFlags));
            if (!next.isValid())
                return resultOfErrno();
        } else {
            const ConfinedResult step = stepTrusted(current.get(), component, shown, walk, next);
            if (step != ConfinedResult::Done)
                return step;
        }
        current.reset(next.release());
    }
    folder.reset(current.release());
    return ConfinedResult::Done;
}

int removeMatchingIn(int folder, const std::function<bool(const QString &)> &matches, bool withSubFolders)
{
    DIR *dir = openListing(folder);
    if (!dir)
        return 0;
    int left = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.')) // hidden, and "." and ".."
            continue;
        struct stat st;
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            platform::FileDescriptor sub;
            if (withSubFolders && openSubFolder(folder, name, sub) == ConfinedResult::Done)
                left += removeMatchingIn(sub.get(), matches, true);
            continue;
        }
        // As a folder listing shows them: a link to a folder counts as a folder, a broken one
        // not at all; a link to a file is deleted as the link.
        if (S_ISLNK(st.st_mode) && (::fstatat(folder, name.constData(), &st, 0) != 0 || S_ISDIR(st.st_mode)))
            continue;
        if (!S_ISREG(st.st_mode) || !matches(QFile::decodeName(name)))
            continue;
        if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            ++left;
    }
    ::closedir(dir);
    return left;
}

} // namespace

struct ConfinedFolder::Handles
{
    platform::FileDescriptor folder;
};

ConfinedFolder::ConfinedFolder(const QString &folder, FolderLink folderLink, MissingFolders missing)
    : m_path(folder)
    , m_handles(new Handles)
{
    // A trailing separator would make the kernel follow a link at the last component.
    while (m_path.size() > 1 && m_path.endsWith('/'))
        m_path.chop(1);
    const QString last = m_path.mid(m_path.lastIndexOf('/') + 1);
    if (m_path.isEmpty())
        return;
    if (folderLink == FolderLink::Trusted) {
        const QByteArray native = QFile::encodeName(m_path);
        const bool absolute = native.startsWith('/');
        platform::FileDescriptor start(::open(absolute ? "/" : ".", FolderOpenFlags));
        TrustedWalk walk;
        walk.make = missing == MissingFolders::Make;
        if (start.isValid())
            walkTrusted(start.get(), native, absolute ? QStringLiteral("/") : QString(), walk, m_handles->folder);
        m_refusedLink = walk.refusedLink;
        return;
    }
    if (folderLink == FolderLink::Refuse && (last == QLatin1String(".") || last == QLatin1String("..")))
        return;
    const int flags = FolderOpenFlags | (folderLink == FolderLink::Refuse ? O_NOFOLLOW : 0);
    platform::FileDescriptor opened(::open(QFile::encodeName(m_path).constData(), flags));
    if (opened.isValid() && isFolder(opened.get()))
        m_handles->folder.reset(opened.release());
}

ConfinedFolder::ConfinedFolder(const ConfinedFolder &parent, const QString &relative, FolderLink links,
                               MissingFolders missing)
    : m_path(parent.m_path + '/' + relative)
    , m_handles(new Handles)
{
    if (links == FolderLink::Trusted) {
        if (!parent.isOpen() || relative.isEmpty() || relative.startsWith('/'))
            return;
        TrustedWalk walk;
        walk.make = missing == MissingFolders::Make;
        walkTrusted(parent.m_handles->folder.get(), QFile::encodeName(relative), parent.m_path, walk, m_handles->folder);
        m_refusedLink = walk.refusedLink;
        return;
    }
    Place place;
    if (openParent(parent.m_handles->folder.get(), relative, place) == ConfinedResult::Done)
        openSubFolder(place.folder, place.name, m_handles->folder);
}

ConfinedFolder::~ConfinedFolder() = default;

bool ConfinedFolder::isOpen() const
{
    return m_handles->folder.isValid();
}

int ConfinedFolder::descriptor() const
{
    return m_handles->folder.get();
}

ConfinedResult ConfinedFolder::removeFile(const QString &relative)
{
    Place place;
    const ConfinedResult walk = openParent(m_handles->folder.get(), relative, place);
    if (walk != ConfinedResult::Done)
        return walk;
    if (::unlinkat(place.folder, place.name.constData(), 0) == 0)
        return ConfinedResult::Done;
    return errno == ENOENT ? ConfinedResult::Missing : ConfinedResult::Failed;
}

ConfinedResult ConfinedFolder::removeEmptyFolder(const QString &relative)
{
    Place place;
    const ConfinedResult walk = openParent(m_handles->folder.get(), relative, place);
    if (walk != ConfinedResult::Done)
        return walk;
    // rmdir never follows a link: a link there fails with ENOTDIR.
    if (::unlinkat(place.folder, place.name.constData(), AT_REMOVEDIR) == 0)
        return ConfinedResult::Done;
    return resultOfErrno();
}

ConfinedResult ConfinedFolder::makeFolder(const QString &relative, bool &madeNow)
{
    madeNow = false;
    Place place;
    const ConfinedResult walk = openParent(m_handles->folder.get(), relative, place);
    if (walk != ConfinedResult::Done)
        return walk;
    if (::mkdirat(place.folder, place.name.constData(), 0777) == 0) {
        takeFolderOwnerAt(place.folder, place.name.constData());
        madeNow = true;
        return ConfinedResult::Done;
    }
    if (errno != EEXIST)
        return ConfinedResult::Failed;
    struct stat st;
    if (::fstatat(place.folder, place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ConfinedResult::Failed;
    if (S_ISDIR(st.st_mode))
        return ConfinedResult::Done;
    if (!S_ISLNK(st.st_mode))
        return ConfinedResult::Failed; // a file of that name is not ours to replace by a folder
    if (::unlinkat(place.folder, place.name.constData(), 0) != 0 || ::mkdirat(place.folder, place.name.constData(), 0777) != 0)
        return ConfinedResult::Failed;
    takeFolderOwnerAt(place.folder, place.name.constData());
    madeNow = true;
    return ConfinedResult::Done;
}

namespace {

// Opens an existing regular file below folder with the given access flags. O_NONBLOCK: a FIFO
// swapped in after the look must not hold the run; it fails the check.
bool openRegularFile(int folder, const QString &relative, int access, QIODevice::OpenMode mode, QFile &file)
{
    Place place;
    if (openParent(folder, relative, place) != ConfinedResult::Done)
        return false;
    platform::FileDescriptor opened(::openat(place.folder, place.name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // On a regular file O_NONBLOCK changes nothing (reads and writes of one still wait for the
    // disk), so the flag stays.
    struct stat st;
    if (!opened.isValid() || ::fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!file.open(opened.get(), mode, QFileDevice::AutoCloseHandle))
        return false;
    opened.release();
    return true;
}

} // namespace

bool ConfinedFolder::openForReading(const QString &relative, QFile &file)
{
    return openRegularFile(m_handles->folder.get(), relative, O_RDONLY, QIODevice::ReadOnly, file);
}

bool ConfinedFolder::openForAppending(const QString &relative, QFile &file)
{
    return openRegularFile(m_handles->folder.get(), relative, O_WRONLY | O_APPEND,
                           QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, file);
}

bool ConfinedFolder::createFile(const QString &relative, QFile &file)
{
    Place place;
    if (openParent(m_handles->folder.get(), relative, place) != ConfinedResult::Done)
        return false;
    // Whatever is there goes first, a link as a link; the exclusive create never follows one.
    if (::unlinkat(place.folder, place.name.constData(), 0) != 0 && errno != ENOENT)
        return false;
    platform::FileDescriptor created(::openat(place.folder, place.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!created.isValid())
        return false;
    takeFolderOwner(place.folder, created.get());
    if (!file.open(created.get(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return false;
    created.release();
    return true;
}

bool ConfinedFolder::copyFileInto(const QString &source, const QString &relative)
{
    Place place;
    if (openParent(m_handles->folder.get(), relative, place) != ConfinedResult::Done)
        return false;
#ifdef Q_OS_LINUX
    return copyFileNoReplaceAt(source, place.folder, place.name);
#else
    return QFile::copy(source, m_path + '/' + relative);
#endif
}

#ifdef Q_OS_LINUX
bool ConfinedFolder::copyFileInto(int sourceFolder, const QString &sourceName, const QString &relative)
{
    Place place;
    if (openParent(m_handles->folder.get(), relative, place) != ConfinedResult::Done)
        return false;
    return copyFileNoReplaceAt(sourceFolder, QFile::encodeName(sourceName), place.folder, place.name);
}
#endif

bool ConfinedFolder::holdsEntry(const QString &name, const ConfinedFolder &held) const
{
    struct stat entry;
    struct stat opened;
    return isOpen() && held.isOpen()
        && ::fstatat(m_handles->folder.get(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(held.m_handles->folder.get(), &opened) == 0 && S_ISDIR(entry.st_mode) && entry.st_dev == opened.st_dev
        && entry.st_ino == opened.st_ino;
}

QStringList ConfinedFolder::entryNames() const
{
    QStringList names;
    DIR *dir = isOpen() ? openListing(m_handles->folder.get()) : nullptr;
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

int ConfinedFolder::removeMatchingFiles(const std::function<bool(const QString &)> &matches, bool withSubFolders)
{
    return isOpen() ? removeMatchingIn(m_handles->folder.get(), matches, withSubFolders) : 0;
}

#endif // !Q_OS_WIN

} // namespace safefiles
