#pragma once

// What reading or replacing a file did, and what a link at the file's own name means to both.

#include <QString>

namespace safefiles {

// What a link at the file's own name means.
enum class LinkRule {
    // The file lies in a folder of ours: a link there is never followed; it reads as no file
    // and a replacement removes the link itself and puts a real file in its place. Any other
    // entry that is not a folder (a FIFO, a device) is replaced the same way, never opened.
    ReplaceLink,
    // The user's own file, which may be a link the user made on purpose (a studio's shared
    // start-up script). It is followed only when the running account or the superuser owns the
    // link, or the link and its target have the same owner; otherwise the file is refused. A FIFO or
    // device there is refused, never opened.
    FollowTrustedLink,
};

enum class FileStatus {
    Done,    // read, or replaced
    Missing, // reading only: nothing at the name (with ReplaceLink also a link or FIFO there)
    Refused, // a link that may not be followed, or a FIFO, device or folder where a file belongs
    Failed,  // the system refused (permissions, full disk, ...): errorString says why
};

struct FileResult
{
    FileStatus status = FileStatus::Failed;
    QString errorString;

    bool ok() const { return status == FileStatus::Done; }
};

FileResult fileResult(FileStatus status, const QString &errorString = QString());
// Failed, with the system's text for error (as platform::lastSystemError gives it).
FileResult systemFailure(int error);

} // namespace safefiles
