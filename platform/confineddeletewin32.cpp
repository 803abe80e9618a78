// The confined folder on Windows: every folder on the way is opened as itself (never through a
// reparse point: symbolic links, junctions and mount points are refused), held open without
// delete sharing so that nobody can rename or replace it meanwhile, and its final path is
// checked to be its parent's followed by its own name; a file is deleted through its own
// handle, after the same check.

#include "platform/confineddelete.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Sole owner of one kernel handle: declaring the moves rules out copying, so two objects never
// close the same handle. The empty state is INVALID_HANDLE_VALUE, which is what CreateFileW
// returns on failure, not null.
class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : m_handle(other.release()) {}
    Handle &operator=(Handle &&other) noexcept
    {
        // release() runs before reset() looks at m_handle, so moving an object onto itself keeps
        // its handle open.
        reset(other.release());
        return *this;
    }
    HANDLE get() const { return m_handle; }
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (isValid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// Others may read and write in a held folder, but never rename or delete it.
constexpr DWORD HeldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Sharing deletion as well lets an open succeed beside another handle that already has DELETE
// access to the same entry.
constexpr DWORD AllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Missing is kept apart because createFile() carries on after it. A sharing violation or a denied
// access lands in Failed, the one result that removeMatchingIn() counts.
ConfinedResult resultOfError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ConfinedResult::Missing;
    case ERROR_DIRECTORY:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ConfinedResult::Refused;
    default:
        return ConfinedResult::Failed;
    }
}

std::wstring finalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // On success the returned length leaves out the terminator; when the buffer is too small
        // it includes it. A path of 300 characters first gives 301 against a buffer of 260, the
        // buffer grows to 302, and the next call returns 300, which fits. It loops because the
        // path may change between two calls.
        const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], DWORD(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// Ordinal and without regard to case, so asking for "Data" matches a folder stored as "data",
// whatever the user's locale.
bool samePath(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Asks the handle rather than the path, so the answer belongs to the object that was opened.
// INVALID_FILE_ATTRIBUTES has every bit set and would pass for both a folder and a reparse point,
// so callers test for it first.
DWORD attributesOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO info = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

bool isReparsePoint(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isFolder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One entry of a held folder, opened as itself, whose final path is checked to lie right there.
struct Entry
{
    Handle handle;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::wstring finalPath;
};

// Done does not yet mean an ordinary file or folder: reparse points pass too, and the caller has
// to look at entry.attributes. Asking for "PROGRA~1" is Refused, because the final path ends in
// the long name instead.
ConfinedResult openEntry(const std::wstring &parentFinal, const std::wstring &name, DWORD access, DWORD sharing,
                         Entry &entry)
{
    const std::wstring path = parentFinal + L"\\" + name;
    // Backup semantics are what allow a folder to be opened at all. Callers pass a fresh Entry, so
    // reset() closes nothing here and GetLastError() below still speaks of CreateFileW.
    entry.handle.reset(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.handle.isValid())
        return resultOfError(GetLastError());
    entry.attributes = attributesOf(entry.handle.get());
    entry.finalPath = finalPathOf(entry.handle.get());
    if (entry.attributes == INVALID_FILE_ATTRIBUTES || entry.finalPath.empty())
        return ConfinedResult::Failed;
    // A short name, a stream or anything else the system resolved to another name is refused.
    // A reparse point opened as itself is the entry named here, whatever its final path says
    // (Wine gives the target's); every caller refuses to go through one.
    return samePath(entry.finalPath, path) || isReparsePoint(entry.attributes) ? ConfinedResult::Done
                                                                               : ConfinedResult::Refused;
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// The folder is held only as long as the handle in the Entry lives, so the caller must keep it for
// the whole operation.
ConfinedResult openHeldFolder(const std::wstring &parentFinal, const std::wstring &name, Entry &folder)
{
    // FILE_LIST_DIRECTORY matters for the holding: Windows ignores the sharing mode of a handle
    // opened for attributes alone, and the folder could then be renamed despite HeldSharing.
    const ConfinedResult opened =
        openEntry(parentFinal, name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, HeldSharing, folder);
    if (opened != ConfinedResult::Done)
        return opened;
    if (!isFolder(folder.attributes) || isReparsePoint(folder.attributes))
        return ConfinedResult::Refused;
    return ConfinedResult::Done;
}

// The folders from the confined folder down to the entry's parent, all held until it goes.
struct Walk
{
    std::vector<Handle> held;
    std::wstring parentFinal;
    std::wstring name;
};

// For "a/b/c.txt" this holds a, then b, and leaves the name "c.txt" with b's final path as
// parentFinal. For plain "c.txt" nothing is held and the parent is the confined folder itself. The
// last component is not opened here; that is up to the caller.
ConfinedResult walkToParent(const std::wstring &rootFinal, const QString &relative, Walk &walk)
{
    // An empty rootFinal is the mark of a folder the constructor did not accept, so this one test
    // turns away every operation that walks from it.
    if (rootFinal.empty() || !ConfinedFolder::isCleanRelative(relative))
        return ConfinedResult::Refused;
    const QStringList components = QDir::fromNativeSeparators(relative).split('/');
    walk.parentFinal = rootFinal;
    for (int i = 0; i + 1 < components.size(); ++i) {
        Entry folder;
        const ConfinedResult step = openHeldFolder(walk.parentFinal, wide(components.at(i)), folder);
        if (step != ConfinedResult::Done)
            return step;
        walk.parentFinal = folder.finalPath;
        // Without this move the handle would close at the end of the loop body, and the folder
        // could be swapped before the next one is opened below it.
        walk.held.push_back(std::move(folder.handle));
    }
    walk.name = wide(components.last());
    return ConfinedResult::Done;
}

// Needs a handle opened with DELETE access. The entry is only marked here; its name goes when the
// last handle to it is closed. A folder that still has entries cannot be marked, so the call
// fails.
bool deleteThroughHandle(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes a file, or a link (of a file or a folder) as the link; a real folder is refused.
ConfinedResult deleteEntry(const std::wstring &parentFinal, const std::wstring &name)
{
    Entry entry;
    const ConfinedResult opened = openEntry(parentFinal, name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry);
    if (opened != ConfinedResult::Done)
        return opened;
    // Failed rather than Refused, so a file that became a folder after it was listed still counts
    // as left over in removeMatchingIn(). A link to a folder carries both attributes and goes on
    // to be deleted.
    if (isFolder(entry.attributes) && !isReparsePoint(entry.attributes))
        return ConfinedResult::Failed;
    // The handle closes as this function returns, which is what frees the name for createFile() to
    // use again.
    return deleteThroughHandle(entry.handle.get()) ? ConfinedResult::Done : ConfinedResult::Failed;
}

// Returns how many matching files could not be deleted. With three matches, of which one is
// deleted, one has vanished and one is in use, the result is 1. The predicate sees the bare name
// without its folder. The caller must keep folderFinal's folder held meanwhile.
int removeMatchingIn(const std::wstring &folderFinal, const std::function<bool(const QString &)> &matches,
                     bool withSubFolders)
{
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folderFinal + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // A folder that cannot be listed counts as having nothing left.
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int left = 0;
    do {
        const std::wstring name = found.cFileName;
        // Hidden entries are passed over without asking the predicate, and a hidden folder is not
        // entered either.
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        if (isFolder(found.dwFileAttributes)) {
            // Stays open during the recursion, so the subfolder keeps its place while its files
            // are deleted. The listing's attributes may be out of date by now, hence the second
            // check on the handle in openHeldFolder(). Links to folders are neither entered nor
            // deleted.
            Entry sub;
            if (withSubFolders && !isReparsePoint(found.dwFileAttributes)
                && openHeldFolder(folderFinal, name, sub) == ConfinedResult::Done)
                left += removeMatchingIn(sub.finalPath, matches, true);
            continue;
        }
        if (!matches(QString::fromStdWString(name)))
            continue;
        const ConfinedResult removal = deleteEntry(folderFinal, name);
        if (removal == ConfinedResult::Failed)
            ++left;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return left;
}

} // namespace

// Both members are set together at the end of the constructor or stay empty together. The open
// handle keeps the confined folder from being renamed or deleted for as long as the ConfinedFolder
// lives.
struct ConfinedFolder::Handles
{
    Handle folder;
    std::wstring finalPath;
};

// Each early return leaves the object closed, which callers learn from isOpen(). Unless links are
// refused, a link given as the folder is followed, and its target becomes the root of all walks.
ConfinedFolder::ConfinedFolder(const QString &folder, FolderLink folderLink)
    : m_path(folder)
    , m_handles(new Handles)
{
    // "C:/Skiff//" becomes "C:/Skiff", while "C:/" keeps its slash because "C:" alone means the
    // drive's current folder. A slash left at the end would make the last component empty and skip
    // the comparison with the parent below.
    while (m_path.size() > 1 && (m_path.endsWith('/') || m_path.endsWith('\\')) && !m_path.endsWith(":/")
           && !m_path.endsWith(":\\"))
        m_path.chop(1);
    const QString normal = QDir::fromNativeSeparators(m_path);
    const QString last = normal.mid(normal.lastIndexOf('/') + 1);
    if (m_path.isEmpty())
        return;
    // These name a folder without giving its own name, so there would be nothing to compare with
    // the final path.
    if (folderLink == FolderLink::Refuse && (last == QLatin1String(".") || last == QLatin1String("..")))
        return;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (folderLink == FolderLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle opened(CreateFileW(wide(QDir::toNativeSeparators(m_path)).c_str(),
                              FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, HeldSharing, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    if (!opened.isValid())
        return;
    const DWORD attributes = attributesOf(opened.get());
    if (attributes == INVALID_FILE_ATTRIBUTES || !isFolder(attributes)
        || (folderLink == FolderLink::Refuse && isReparsePoint(attributes)))
        return;
    const std::wstring finalPath = finalPathOf(opened.get());
    if (finalPath.empty())
        return;
    // Our folder must be the entry of its parent's final path by its own name: a link there
    // that the attributes do not show (Wine's) leads elsewhere and is refused as well.
    if (folderLink == FolderLink::Refuse && !last.isEmpty() && !last.contains(':')) {
        const int slash = normal.lastIndexOf('/');
        // "C:/a/b" gives "C:/a", "C:/Skiff" gives "C:/" with its slash kept, "/a" gives "/", and a
        // bare "Skiff" gives the current folder.
        const QString parent = slash < 0 ? QStringLiteral(".") : normal.left(slash == 0 || normal.at(slash - 1) == ':' ? slash + 1 : slash);
        // Opened without FILE_FLAG_OPEN_REPARSE_POINT: links further up the path are followed, and
        // only the last component must not be one.
        Handle parentHandle(CreateFileW(wide(QDir::toNativeSeparators(parent)).c_str(), FILE_READ_ATTRIBUTES, AllSharing,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const std::wstring parentFinal = parentHandle.isValid() ? finalPathOf(parentHandle.get()) : std::wstring();
        std::wstring expected = parentFinal;
        // The final path of a drive's root already ends in a backslash, that of other folders does
        // not.
        if (!expected.empty() && expected.back() != L'\\')
            expected += L'\\';
        if (parentFinal.empty() || !samePath(finalPath, expected + wide(last)))
            return;
    }
    // Only an open folder has a path to walk from: every operation of a refused one is refused.
    m_handles->finalPath = finalPath;
    m_handles->folder = std::move(opened);
}

ConfinedFolder::~ConfinedFolder() = default;

bool ConfinedFolder::isOpen() const
{
    return m_handles->folder.isValid();
}

// Missing can mean the file itself or a folder on the way to it. The walk stays alive until the
// deletion is over, so the parents remain held throughout.
ConfinedResult ConfinedFolder::removeFile(const QString &relative)
{
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->finalPath, relative, walk);
    return reached == ConfinedResult::Done ? deleteEntry(walk.parentFinal, walk.name) : reached;
}

ConfinedResult ConfinedFolder::removeEmptyFolder(const QString &relative)
{
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->finalPath, relative, walk);
    if (reached != ConfinedResult::Done)
        return reached;
    Entry entry;
    const ConfinedResult opened = openEntry(walk.parentFinal, walk.name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry);
    if (opened != ConfinedResult::Done)
        return opened;
    // Unlike removeFile(), this does not remove a link to a folder. Whether the folder is empty is
    // left to the file system, which refuses to mark one with entries; that comes back as Failed.
    if (!isFolder(entry.attributes) || isReparsePoint(entry.attributes))
        return ConfinedResult::Refused;
    return deleteThroughHandle(entry.handle.get()) ? ConfinedResult::Done : ConfinedResult::Failed;
}

// Creates the last component only; a missing parent gives Missing. A real folder already there
// counts as Done, a file there as Failed.
ConfinedResult ConfinedFolder::makeFolder(const QString &relative)
{
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->finalPath, relative, walk);
    if (reached != ConfinedResult::Done)
        return reached;
    const std::wstring path = walk.parentFinal + L"\\" + walk.name;
    // Creating first and examining only on a clash leaves no gap between a check and the creation.
    if (CreateDirectoryW(path.c_str(), nullptr))
        return ConfinedResult::Done;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return ConfinedResult::Failed;
    Entry entry;
    // DELETE access is asked for at once, so that a link can be removed through the very handle
    // that was examined.
    if (openEntry(walk.parentFinal, walk.name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry) != ConfinedResult::Done)
        return ConfinedResult::Failed;
    if (!isReparsePoint(entry.attributes))
        return isFolder(entry.attributes) ? ConfinedResult::Done : ConfinedResult::Failed;
    // A link in the folder's place goes as a link.
    if (!deleteThroughHandle(entry.handle.get()))
        return ConfinedResult::Failed;
    // The link keeps its name until this handle closes; without the reset the second
    // CreateDirectoryW would find the name still taken.
    entry.handle.reset();
    return CreateDirectoryW(path.c_str(), nullptr) ? ConfinedResult::Done : ConfinedResult::Failed;
}

bool ConfinedFolder::openForReading(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->finalPath, relative, walk) != ConfinedResult::Done)
        return false;
    Entry entry;
    // The check for a disk file keeps out devices and pipes, which could block or behave
    // differently when read.
    if (openEntry(walk.parentFinal, walk.name, GENERIC_READ, AllSharing, entry) != ConfinedResult::Done
        || isFolder(entry.attributes) || isReparsePoint(entry.attributes)
        || GetFileType(entry.handle.get()) != FILE_TYPE_DISK)
        return false;
    // Ownership moves in steps: the Handle owns until this call succeeds, then the descriptor
    // does, and finally the QFile through AutoCloseHandle.
    const int fd = _open_osfhandle(intptr_t(entry.handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return false;
    // Must follow at once, since closing the descriptor also closes the handle and the Handle's
    // destructor would close it a second time.
    entry.handle.release();
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    // The QFile did not take the descriptor over, so it is closed here, and the kernel handle with
    // it.
    _close(fd);
    return false;
}

// The file must exist already, because openEntry() opens and does not create.
bool ConfinedFolder::openForAppending(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->finalPath, relative, walk) != ConfinedResult::Done)
        return false;
    Entry entry;
    // FILE_APPEND_DATA without the right to write data makes the system put each write at the end,
    // so existing content cannot be overwritten. Others may read meanwhile, but not write or
    // delete.
    if (openEntry(walk.parentFinal, walk.name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, entry)
            != ConfinedResult::Done
        || isFolder(entry.attributes) || isReparsePoint(entry.attributes)
        || GetFileType(entry.handle.get()) != FILE_TYPE_DISK)
        return false;
    const int fd = _open_osfhandle(intptr_t(entry.handle.get()), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0)
        return false;
    entry.handle.release();
    // Unbuffered hands each write straight to the descriptor, so no text waits in the QFile if the
    // process ends abruptly.
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return false;
}

// Replaces rather than truncates: an existing file or link is deleted and a new file made, so a
// link's target or another hard link to the old file keeps its content.
bool ConfinedFolder::createFile(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->finalPath, relative, walk) != ConfinedResult::Done)
        return false;
    const ConfinedResult removal = deleteEntry(walk.parentFinal, walk.name);
    // Missing is the usual case of a new file. Anything else, such as a folder of that name or a
    // file in use, ends the attempt.
    if (removal != ConfinedResult::Done && removal != ConfinedResult::Missing)
        return false;
    const std::wstring path = walk.parentFinal + L"\\" + walk.name;
    // CREATE_NEW fails if the name has been taken again since the deletion, so nothing put there
    // in between is written to.
    Handle created(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created.isValid())
        return false;
    const int fd = _open_osfhandle(intptr_t(created.get()), _O_WRONLY | _O_BINARY);
    if (fd < 0)
        return false;
    created.release();
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return false;
}

// Only the destination is confined; the source is an ordinary path. Unlike createFile(), this does
// not replace, so a caller wanting that removes the old file first.
bool ConfinedFolder::copyFileInto(const QString &source, const QString &relative)
{
    Walk walk;
    if (source.isEmpty() || walkToParent(m_handles->finalPath, relative, walk) != ConfinedResult::Done)
        return false;
    // The folders on the way stay held, so the destination's name cannot be redirected; an
    // existing file or link there makes the copy fail rather than be followed.
    const std::wstring path = walk.parentFinal + L"\\" + walk.name;
    return CopyFileW(wide(QDir::toNativeSeparators(source)).c_str(), path.c_str(), TRUE) != 0;
}

// A folder that is not open also gives 0, the same as when nothing is left, so callers who need
// the difference ask isOpen().
int ConfinedFolder::removeMatchingFiles(const std::function<bool(const QString &)> &matches, bool withSubFolders)
{
    return isOpen() ? removeMatchingIn(m_handles->finalPath, matches, withSubFolders) : 0;
}

} // namespace platform
