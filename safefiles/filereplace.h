#pragma once

// Reading and replacing small files that must never be lost: manager.cfg in our own plug-in
// folders, and the user's start-up files (userSetup.py, houdini.env). A replacement is written
// into a temporary file beside the file, every write checked, and renamed over the file only
// when complete, so a full disk or a killed process leaves the old file or the new one, never
// a cut one. There is no sync to disk: a power cut can cost at most the newest content.
//
// Neither reading nor replacing opens a FIFO or a device for blocking I/O, and neither follows
// a link that a less privileged user could have planted (see LinkRule).

#include "safefiles/fileresult.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace safefiles {

class ConfinedFolder;

// The file as a reading found it. A replacement checks that the file it replaces is still
// the one that was read, so that content read from one file never lands in another.
struct FileState
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    QFileDevice::Permissions permissions;
};

// How a replacement is made, besides the link rule.
struct ReplaceRules
{
    LinkRule links = LinkRule::ReplaceLink;
    // A folder that does not let us create the temporary file, with a file in it that we may
    // write: write that file in place rather than fail.
    bool inPlaceWhenFolderLocked = false;
    // The permissions of a file that does not exist yet; otherwise as a newly created file gets them.
    bool useNewFilePermissions = false;
    QFileDevice::Permissions newFilePermissions;
    // The folder holding the file is one of ours too (a plug-in folder): a link in its place,
    // planted or swapped in after a look, is refused, never written through.
    bool folderIsOurs = false;
};

// Reads the whole file at path under the link rule. Done with the bytes; Missing when there
// is no file (no bytes); Refused or Failed with the reason. state, when given, receives what
// was read, for replaceFile. With maxSize, a file of more bytes is Refused after reading no more
// than that: a file someone else made that large (a sparse one costs them nothing) is not ours.
FileResult readWholeFile(const QString &path, LinkRule links, QByteArray &content, FileState *state = nullptr,
                         qint64 maxSize = -1);

// Replaces the file at path with content, or creates it. An existing file keeps its owner, group
// and permissions; when the replacement cannot keep them (a run that may not hand a file to its
// owner), the file is written in place instead, and put back as it was if that write fails.
// expected, when given, is the state readWholeFile reported: a file that has since changed into
// another one is not replaced (Failed). On any failure the temporary file is removed and the
// file at path is left as it was.
FileResult replaceFile(const QString &path, const QByteArray &content, const ReplaceRules &rules,
                       const FileState *expected = nullptr);

// Whether entry names the temporary file that a replacement of fileName, killed before it was
// renamed into place, left in the same folder. Off Unix the replacement's temporary file is
// Qt's own (QSaveFile), and no name is claimed.
bool isReplacementLeftover(const QString &entry, const QString &fileName);

// The same for the entry name of a held folder, which is never looked up by its path again: a
// folder swapped or linked away after it was opened is not the one acted in. A link at the name
// follows the link rule, its way under the trusted-link rule of ConfinedFolder (FolderLink::Trusted).
FileResult readWholeFile(const ConfinedFolder &folder, const QString &name, LinkRule links, QByteArray &content,
                         FileState *state = nullptr, qint64 maxSize = -1);
FileResult replaceFile(const ConfinedFolder &folder, const QString &name, const QByteArray &content,
                       const ReplaceRules &rules, const FileState *expected = nullptr);

} // namespace safefiles
