#pragma once

// Deleting and creating below one of our folders without ever leaving it through a link.
//
// The installer may run elevated over folders a less privileged user can write, so any name
// below our folder may be a link planted to send a delete or a write elsewhere, and it may be
// swapped for one between a check and its use. A ConfinedFolder opens the folder once and
// reaches every name below it from that open folder, one component at a time, never through a
// link: on Linux with openat(O_NOFOLLOW | O_DIRECTORY) and the *at calls, on Windows with
// handles opened on the reparse point itself, each folder held open without delete sharing so
// that it cannot be renamed or replaced meanwhile.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;

namespace safefiles {

enum class ConfinedResult : int {
    Done = 0,
    Missing,  // nothing there (or a folder on the way is missing)
    Refused,  // the name is not lexically clean, or a link or a non-folder is on the way
    Failed,   // there, reachable, and the system refused (locked, read-only, a folder, ...)
};

class ConfinedFolder
{
public:
    // What the folder's own last component may be. Our plug-in folders never are links;
    // an application's folder (Maya's user folder, Cinema 4D's installation) may be one the
    // user made, and only the names below it are confined then.
    // Trusted: every link on the way to the folder, the folder itself included, is followed
    // only when it belongs to the running account, to the owner of what it leads to or to the
    // superuser (safefiles::linkMayBeFollowed, after the kernel's protected_symlinks): a link that an account
    // planted to a folder of another one refuses the folder, and refusedLink() names it.
    enum class FolderLink { Refuse, Follow, Trusted };
    // With Make, a Trusted walk makes the folders it misses (never through a link to a place
    // that is not there); a root run hands each to the owner of the folder it is made in.
    enum class MissingFolders { Leave, Make };

    explicit ConfinedFolder(const QString &folder, FolderLink folderLink = FolderLink::Refuse,
                            MissingFolders missing = MissingFolders::Leave);
    // The folder at relative below an open confined folder, reached from it as every operation
    // reaches its names (never through a link) and held open on its own, so that work on one
    // level of a tree names its entries without walking to them again. Not open when relative
    // is no real folder there; its path is the parent's + "/" + relative. With Trusted, links on
    // the way are followed under the rule above, and relative may hold "..".
    ConfinedFolder(const ConfinedFolder &parent, const QString &relative, FolderLink links = FolderLink::Refuse,
                   MissingFolders missing = MissingFolders::Leave);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder &) = delete;
    ConfinedFolder &operator=(const ConfinedFolder &) = delete;

    // False when the folder is missing, is no folder, or is a link while FolderLink::Refuse.
    bool isOpen() const;
    QString path() const { return m_path; }
    // The link that a Trusted walk refused to follow, as a path; empty when none was.
    QString refusedLink() const { return m_refusedLink; }
#ifndef Q_OS_WIN
    // The open folder (O_PATH will do for the *at calls), -1 when not open; it stays ours.
    int descriptor() const;
#endif

    // A relative path every operation accepts: components separated by "/" (on Windows also
    // "\\"), none empty, none "." or "..", not absolute.
    static bool isCleanRelative(const QString &relative);

    // Deletes one file (a link there is deleted as a link, never its target).
    ConfinedResult removeFile(const QString &relative);
    // Deletes one empty folder below the folder (never the folder itself, never a link).
    ConfinedResult removeEmptyFolder(const QString &relative);

    // Makes relative a real folder: a link at its place is removed as a link first. madeNow
    // tells whether this call made it (so that it was empty when made), rather than found it.
    ConfinedResult makeFolder(const QString &relative);
    ConfinedResult makeFolder(const QString &relative, bool &madeNow);
    // Opens an existing regular file for reading; a link, folder, FIFO or device is refused
    // without being opened for reading, so nothing is followed and nothing blocks.
    bool openForReading(const QString &relative, QFile &file);
    // Opens an existing regular file for appending, unbuffered, under the same rules.
    bool openForAppending(const QString &relative, QFile &file);
    // Removes a file or link at relative and opens a new empty file there for writing,
    // unbuffered: what write() accepted is in the file.
    bool createFile(const QString &relative, QFile &file);
    // Copies source to relative like QFile::copy: false when something is already there.
    bool copyFileInto(const QString &source, const QString &relative);
#ifdef Q_OS_LINUX
    // The same with the source named from its open folder sourceFolder (a descriptor).
    bool copyFileInto(int sourceFolder, const QString &sourceName, const QString &relative);
#endif

    // Walks the folder (and its sub-folders when withSubFolders), never entering a link or a
    // hidden folder, and deletes each file that is not hidden and whose name matches, as the
    // walk meets it. Returns how many matching files could not be deleted.
    int removeMatchingFiles(const std::function<bool(const QString &name)> &matches, bool withSubFolders);

    // Whether the entry name of this folder is still the open folder `held`, not a link or
    // another folder swapped in since it was opened.
    bool holdsEntry(const QString &name, const ConfinedFolder &held) const;

    // The names in the folder itself, hidden ones included ("." and ".." left out), listed from
    // the open folder.
    QStringList entryNames() const;

    struct Handles;

private:
    QString m_path;
    QString m_refusedLink;
    std::unique_ptr<Handles> m_handles;
};

} // namespace safefiles
