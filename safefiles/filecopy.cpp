#include "safefiles/filecopy.h"

#include "safefiles/posixfile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace safefiles {

#ifdef Q_OS_LINUX

namespace {

enum class UnnamedCopy { Done, Failed, Unsupported };

bool copyByReadWrite(int in, int out)
{
    return readToEnd(in, [out](const char *data, qint64 size) { return platform::writeAll(out, data, size); });
}

// copy_file_range keeps the data in the kernel; where it cannot serve these two files (another
// file system on older kernels, a pipe, no support at all) plain reads and writes do. Like
// QFile::copy it copies the size the source had when opened; a size of 0 may be a file that
// does not tell its size, so that one is read to its end.
bool copyContent(int in, int out, off_t size)
{
    off_t total = 0;
    while (size == 0 || total < size) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied > 0) {
            total += copied;
            continue;
        }
        if (copied == 0)
            return true;
        if (errno == EINTR)
            continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP
                                 || errno == EINVAL || errno == EBADF;
        return unsupported && total == 0 && copyByReadWrite(in, out);
    }
    return true;
}

// linkat fails with EEXIST when the name exists, so an existing file is never replaced, not
// even one that appeared after the caller looked, and a link planted there is never followed.
// AT_EMPTY_PATH links the descriptor itself; kernels before 6.10 allow that only with the
// privilege to look up any path and answer ENOENT otherwise, and then the descriptor's name in
// /proc links the same file (one more path lookup per file, so asked only once refused).
bool linkInPlace(int fd, int folder, const char *name)
{
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        emptyPathRefused.store(true, std::memory_order_relaxed);
    }
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, fdPath.constData(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

UnnamedCopy copyThroughUnnamedFile(int in, const struct stat &sourceStat, int folder, const char *name)
{
    const platform::FileDescriptor out(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.isValid()) {
        // Kernels that predate O_TMPFILE read it as O_DIRECTORY and answer EISDIR.
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return unsupported ? UnnamedCopy::Unsupported : UnnamedCopy::Failed;
    }
    // The bits QFile::copy carries over: rwx for owner, group and others.
    if (!copyContent(in, out.get(), sourceStat.st_size) || ::fchmod(out.get(), sourceStat.st_mode & 0777) != 0)
        return UnnamedCopy::Failed;
    takeFolderOwner(folder, out.get()); // before it has a name: never a moment as root's
    return linkInPlace(out.get(), folder, name) ? UnnamedCopy::Done : UnnamedCopy::Failed;
}

// Where the file system has no unnamed files: an exclusive create, which never follows a link
// at the name either; a copy that fails takes its part-written file away again.
bool copyThroughNewFile(int in, const struct stat &sourceStat, int folder, const char *name)
{
    const platform::FileDescriptor out(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isValid())
        return false;
    takeFolderOwner(folder, out.get());
    if (copyContent(in, out.get(), sourceStat.st_size) && ::fchmod(out.get(), sourceStat.st_mode & 0777) == 0)
        return true;
    ::unlinkat(folder, name, 0);
    return false;
}

bool copyOpenSource(int in, int destFolder, const QByteArray &name)
{
    struct stat sourceStat;
    if (in < 0 || ::fstat(in, &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode))
        return false;
    switch (copyThroughUnnamedFile(in, sourceStat, destFolder, name.constData())) {
    case UnnamedCopy::Done:
        return true;
    case UnnamedCopy::Failed:
        return false;
    case UnnamedCopy::Unsupported:
        break;
    }
    return copyThroughNewFile(in, sourceStat, destFolder, name.constData());
}

} // namespace

bool copyFileNoReplaceAt(const QString &source, int destFolder, const QByteArray &name)
{
    if (source.isEmpty() || name.isEmpty())
        return false;
    const platform::FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    return copyOpenSource(in.get(), destFolder, name);
}

bool copyFileNoReplaceAt(int sourceFolder, const QByteArray &sourceName, int destFolder, const QByteArray &name)
{
    // A name with a slash would reach below the folder: only entry names are taken.
    if (sourceName.isEmpty() || sourceName.contains('/') || name.isEmpty())
        return false;
    const platform::FileDescriptor in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_CLOEXEC));
    return copyOpenSource(in.get(), destFolder, name);
}

PreparedCopy::~PreparedCopy() { discard(); }

void PreparedCopy::discard()
{
    m_file.reset();
}

bool PreparedCopy::prepare(int sourceFolder, const QByteArray &sourceName, int destFolder)
{
    if (m_file.isValid() || sourceName.isEmpty() || sourceName.contains('/'))
        return false;
    const platform::FileDescriptor in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_CLOEXEC));
    struct stat sourceStat;
    if (!in.isValid() || ::fstat(in.get(), &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode))
        return false;
    platform::FileDescriptor out(::openat(destFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.isValid() || !copyContent(in.get(), out.get(), sourceStat.st_size)
        || ::fchmod(out.get(), sourceStat.st_mode & 0777) != 0)
        return false;
    takeFolderOwner(destFolder, out.get()); // before it has a name: never a moment as root's
    m_file.reset(out.release());
    return true;
}

bool PreparedCopy::link(int destFolder, const QByteArray &name)
{
    if (!m_file.isValid() || name.isEmpty())
        return false;
    const bool linked = linkInPlace(m_file.get(), destFolder, name.constData());
    m_file.reset();
    return linked;
}

bool copyFileNoReplace(const QString &source, const QString &dest)
{
    if (source.isEmpty() || dest.isEmpty())
        return false;
    const QFileInfo destInfo(dest);
    const platform::FileDescriptor folder(
        ::open(QFile::encodeName(destInfo.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.isValid() && copyFileNoReplaceAt(source, folder.get(), QFile::encodeName(destInfo.fileName()));
}

#else

// Windows copies through its own CopyFile, which already refuses an existing destination, and so
// does QFile::copy on another Unix.
bool copyFileNoReplace(const QString &source, const QString &dest)
{
    return QFile::copy(source, dest);
}

#endif

} // namespace safefiles
