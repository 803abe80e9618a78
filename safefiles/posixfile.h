#pragma once

// Small pieces shared by the POSIX forms of the safe file operations.

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include "platform/filedescriptor.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

namespace safefiles {

// One read into buffer, made again when a signal interrupts it; otherwise what read() gives.
ssize_t readRetrying(int in, char *buffer, size_t size);

// Reads from the descriptor's position to its end, handing each piece to take; false with errno
// set when a read fails, or when take returns false.
bool readToEnd(int in, const std::function<bool(const char *data, qint64 size)> &take);

// A listing of the open folder itself, not of whatever its path names by now, so that it cannot
// be redirected; nullptr when it cannot be had. closedir ends it, descriptor and all.
DIR *openListing(int folder);

// Whether two statuses are of one file (its device and inode).
bool sameFile(const struct stat &a, const struct stat &b);

// Whether a link of linkOwner that leads to something of targetOwner may be followed: when it is
// the running account's, the target's owner's or the superuser's (no other account can plant one
// of those, and an administrator's own links, a home or Documents moved to another disk, must
// keep working for the artist).
bool linkMayBeFollowed(uid_t linkOwner, uid_t targetOwner);

// What a root run creates in a folder of another account belongs to that account (the folder's
// owner and group), as if the account had made it itself; anything else keeps its creator.
// Given the new entry's descriptor, or its name in folder (a link there is not followed).
void takeFolderOwner(int folder, int created);
void takeFolderOwnerAt(int folder, const char *name);

} // namespace safefiles

#endif
