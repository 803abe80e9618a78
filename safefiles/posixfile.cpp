#include "safefiles/posixfile.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefiles {

namespace {

// The owner a root run hands its new entries in folder to; false when they stay root's.
bool foreignOwner(int folder, struct stat &owner)
{
    return ::geteuid() == 0 && ::fstat(folder, &owner) == 0 && owner.st_uid != 0;
}

} // namespace

void takeFolderOwner(int folder, int created)
{
    struct stat owner;
    if (foreignOwner(folder, owner) && ::fchown(created, owner.st_uid, owner.st_gid) != 0) {
        // Left as root's: the account can still read it, it just cannot change it.
    }
}

void takeFolderOwnerAt(int folder, const char *name)
{
    struct stat owner;
    if (foreignOwner(folder, owner) && ::fchownat(folder, name, owner.st_uid, owner.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // As above.
    }
}

ssize_t readRetrying(int in, char *buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(in, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool readToEnd(int in, const std::function<bool(const char *data, qint64 size)> &take)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = readRetrying(in, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!take(buffer, got))
            return false;
    }
}

DIR *openListing(int folder)
{
    platform::FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *stream = listing.isValid() ? ::fdopendir(listing.get()) : nullptr;
    if (stream)
        listing.release(); // the stream's now
    return stream;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool linkMayBeFollowed(uid_t linkOwner, uid_t targetOwner)
{
    return linkOwner == ::geteuid() || linkOwner == targetOwner || linkOwner == 0;
}

} // namespace safefiles

#endif
