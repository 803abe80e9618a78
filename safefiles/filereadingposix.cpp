#include "safefiles/filereading.h"

#include "safefiles/confineddelete.h"
#include "safefiles/posixfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefiles {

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

FileResult missingOrFailed(int error)
{
    return error == ENOENT || error == ENOTDIR ? fileResult(FileStatus::Missing) : systemFailure(error);
}

// Opens name again, without blocking and without a controlling terminal, and keeps it only while
// it is still the file found: only something swapped in between the look and this open can be
// opened then, and it is closed unread.
FileResult reopenByName(int folder, const QByteArray &name, const struct stat &found, platform::FileDescriptor &file)
{
    file.reset(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid())
        return missingOrFailed(errno);
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return systemFailure(errno);
    if (!S_ISREG(opened.st_mode) || !sameFile(opened, found)) {
        file.reset();
        return fileResult(FileStatus::Refused, QStringLiteral("file changed while it was opened"));
    }
    return fileResult(FileStatus::Done);
}

// Opens for reading the regular file at name, found without opening it: for a FIFO or a device
// an open alone can act (a writer let go, a watchdog armed, a tape rewound).
FileResult openFoundFile(int folder, const QByteArray &name, platform::FileDescriptor &file)
{
    struct stat status;
#ifdef Q_OS_LINUX
    // Found as an O_PATH descriptor, and opened through /proc as the very file found, whatever
    // has been put at the name since; without /proc by its name again.
    const platform::FileDescriptor found(::openat(folder, name.constData(), O_PATH | O_CLOEXEC));
    if (!found.isValid())
        return missingOrFailed(errno);
    if (::fstat(found.get(), &status) != 0)
        return systemFailure(errno);
    if (!S_ISREG(status.st_mode))
        return fileResult(FileStatus::Refused, QStringLiteral("not a regular file"));
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(found.get());
    if (file.reset(::open(byDescriptor.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), file.isValid())
        return fileResult(FileStatus::Done);
    if (errno != ENOENT)
        return systemFailure(errno);
#else
    // No descriptor that names a file without opening it: found by its status, then opened by name.
    if (::fstatat(folder, name.constData(), &status, 0) != 0)
        return missingOrFailed(errno);
    if (!S_ISREG(status.st_mode))
        return fileResult(FileStatus::Refused, QStringLiteral("not a regular file"));
#endif
    return reopenByName(folder, name, status, file);
}

FileResult readFirstLineAt(int folder, const QByteArray &name, QByteArray &line)
{
    line.clear();
    platform::FileDescriptor file;
    const FileResult opened = openFoundFile(folder, name, file);
    if (!opened.ok())
        return opened;
    char buffer[4096];
    for (;;) {
        const ssize_t got = readRetrying(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int error = errno;
            line.clear();
            return systemFailure(error);
        }
        const char *end = static_cast<const char *>(std::memchr(buffer, '\n', size_t(got)));
        line.append(buffer, int(end ? end + 1 - buffer : got));
        // A regular file reads short only at its end.
        if (end || got < ssize_t(sizeof buffer))
            return fileResult(FileStatus::Done);
        if (line.size() > MaxFirstLine) {
            line.clear();
            return fileResult(FileStatus::Refused, QStringLiteral("first line too long"));
        }
    }
}

} // namespace

EntryKind entryKind(const QString &path)
{
    struct stat entry;
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return EntryKind::Missing;
    return kindOf(entry);
}

EntryKind entryKind(const ConfinedFolder &folder, const QString &name)
{
    struct stat entry;
    if (!folder.isOpen() || ::fstatat(folder.descriptor(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    return kindOf(entry);
}

FileResult readFirstLine(const QString &path, QByteArray &line)
{
    return readFirstLineAt(AT_FDCWD, QFile::encodeName(path), line);
}

FileResult readFirstLine(const ConfinedFolder &folder, const QString &name, QByteArray &line)
{
    if (!folder.isOpen()) {
        line.clear();
        return fileResult(FileStatus::Missing);
    }
    return readFirstLineAt(folder.descriptor(), QFile::encodeName(name), line);
}

} // namespace safefiles
