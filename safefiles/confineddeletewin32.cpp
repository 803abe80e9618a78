// The confined folder on Windows: every folder on the way is opened as itself (never through a
// reparse point: symbolic links, junctions and mount points are refused), held open without
// delete sharing so that nobody can rename or replace it meanwhile, and its place (volume and
// final path) is checked to be its parent's followed by its own name; a file is deleted through
// its own handle, after the same check.

#include "safefiles/confineddelete.h"

#include "platform/longpath.h"
#include "platform/useridentity.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>

#include <string>
#include <utility>
#include <vector>

namespace safefiles {

namespace {

class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : m_handle(other.release()) {}
    Handle &operator=(Handle &&other) noexcept
    {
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
constexpr DWORD AllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Where an open file or folder really is: its volume and its normalized path on that volume
// (after every link on the way). GetFinalPathNameByHandleW gives the path; Wine's refuses any
// path beyond MAX_PATH, and then the name the file system gives the handle stands in for it
// (the same name there: Wine knows no short names of a file's own).
std::wstring placeOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION file = {};
    if (!GetFileInformationByHandle(handle, &file))
        return {};
    const std::wstring volume = std::to_wstring(file.dwVolumeSerialNumber) + L":";
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], DWORD(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
        if (length == 0)
            break;
        if (length < path.size()) {
            path.resize(length);
            return volume + path;
        }
        path.resize(length + 1);
    }
    // A path has at most 32767 characters.
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(WCHAR));
    auto *name = reinterpret_cast<FILE_NAME_INFO *>(buffer.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, DWORD(buffer.size())) || name->FileNameLength == 0)
        return {};
    return volume + std::wstring(name->FileName, name->FileNameLength / sizeof(WCHAR));
}

// The place or path of an entry of a folder, given the folder's (a volume's root ends in "\\").
std::wstring childOf(const std::wstring &folder, const std::wstring &name)
{
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool samePath(const std::wstring &a, const std::wstring &b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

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

// A held folder: the long path that reaches it, and the place it was found to be.
struct Folder
{
    std::wstring path;
    std::wstring place;
};

// One entry of a held folder, opened as itself, whose place is checked to lie right there.
struct Entry
{
    Handle handle;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    Folder at;
};

ConfinedResult openEntry(const Folder &parent, const std::wstring &name, DWORD access, DWORD sharing, Entry &entry)
{
    const std::wstring path = childOf(parent.path, name);
    entry.handle.reset(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.handle.isValid())
        return resultOfError(GetLastError());
    entry.attributes = attributesOf(entry.handle.get());
    entry.at = {path, placeOf(entry.handle.get())};
    if (entry.attributes == INVALID_FILE_ATTRIBUTES || entry.at.place.empty() || parent.place.empty())
        return ConfinedResult::Failed;
    // A short name, a stream or anything else the system resolved to another name is refused.
    // A reparse point opened as itself is the entry named here, whatever its place says
    // (Wine gives the target's); every caller refuses to go through one.
    const bool rightThere = samePath(entry.at.place, childOf(parent.place, name));
    return rightThere || isReparsePoint(entry.attributes) ? ConfinedResult::Done : ConfinedResult::Refused;
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

ConfinedResult openHeldFolder(const Folder &parent, const std::wstring &name, Entry &folder)
{
    const ConfinedResult opened =
        openEntry(parent, name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, HeldSharing, folder);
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
    Folder parent;
    std::wstring name;
};

ConfinedResult walkToParent(const Folder &root, const QString &relative, Walk &walk)
{
    if (root.place.empty() || !ConfinedFolder::isCleanRelative(relative))
        return ConfinedResult::Refused;
    const QStringList components = QDir::fromNativeSeparators(relative).split('/');
    walk.parent = root;
    for (int i = 0; i + 1 < components.size(); ++i) {
        Entry folder;
        const ConfinedResult step = openHeldFolder(walk.parent, wide(components.at(i)), folder);
        if (step != ConfinedResult::Done)
            return step;
        walk.parent = folder.at;
        walk.held.push_back(std::move(folder.handle));
    }
    walk.name = wide(components.last());
    return ConfinedResult::Done;
}

bool deleteThroughHandle(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes a file, or a link (of a file or a folder) as the link; a real folder is refused.
ConfinedResult deleteEntry(const Folder &parent, const std::wstring &name)
{
    Entry entry;
    const ConfinedResult opened = openEntry(parent, name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry);
    if (opened != ConfinedResult::Done)
        return opened;
    if (isFolder(entry.attributes) && !isReparsePoint(entry.attributes))
        return ConfinedResult::Failed;
    return deleteThroughHandle(entry.handle.get()) ? ConfinedResult::Done : ConfinedResult::Failed;
}

int removeMatchingIn(const Folder &folder, const std::function<bool(const QString &)> &matches,
                     bool withSubFolders)
{
    WIN32_FIND_DATAW found;
    const std::wstring pattern = childOf(folder.path, L"*");
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int left = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        if (isFolder(found.dwFileAttributes)) {
            Entry sub;
            if (withSubFolders && !isReparsePoint(found.dwFileAttributes)
                && openHeldFolder(folder, name, sub) == ConfinedResult::Done)
                left += removeMatchingIn(sub.at, matches, true);
            continue;
        }
        if (!matches(QString::fromStdWString(name)))
            continue;
        const ConfinedResult removal = deleteEntry(folder, name);
        if (removal == ConfinedResult::Failed)
            ++left;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return left;
}

} // namespace

namespace {

// The owner of the entry at a full path: of the link itself with ofLink (a reparse point is
// opened as itself), else of what it leads to. Empty when it cannot be read.
QByteArray ownerSid(const std::wstring &path, bool ofLink)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ofLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle entry(CreateFileW(path.c_str(), READ_CONTROL, AllSharing, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!entry.isValid())
        return QByteArray();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor)
        != ERROR_SUCCESS)
        return QByteArray();
    QByteArray sid;
    if (owner && IsValidSid(owner))
        sid = QByteArray(static_cast<const char *>(owner), int(GetLengthSid(owner)));
    LocalFree(descriptor);
    return sid;
}

// The owners the running account gives what it creates: its user, and the owner its token sets
// (the Administrators group for an elevated administrator).
QList<QByteArray> runningOwners()
{
    QList<QByteArray> owners = {platform::processUserSid(GetCurrentProcess())};
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD length = 0;
        GetTokenInformation(token, TokenOwner, nullptr, 0, &length);
        QByteArray buffer(int(length), '\0');
        if (length > 0 && GetTokenInformation(token, TokenOwner, buffer.data(), length, &length)) {
            const PSID owner = reinterpret_cast<const TOKEN_OWNER *>(buffer.constData())->Owner;
            if (IsValidSid(owner))
                owners.append(QByteArray(static_cast<const char *>(owner), int(GetLengthSid(owner))));
        }
        CloseHandle(token);
    }
    return owners;
}

// The link rule by owners, each read from the entry itself: the first link or junction on path
// after its first `keep` characters that belongs neither to the running account nor to the
// owner of what it leads to; empty when there is none. Read by path before the folder is
// opened, so unlike the POSIX walk it does not hold what it checked.
QString untrustedLinkOn(const QString &path, int keep)
{
    const QString normal = QDir::fromNativeSeparators(path);
    const QList<QByteArray> running = runningOwners();
    for (int at = normal.indexOf(QLatin1Char('/'), keep + 1);; at = normal.indexOf(QLatin1Char('/'), at + 1)) {
        const QString prefix = at < 0 ? normal : normal.left(at);
        const QFileInfo info(prefix);
        if (info.isSymLink() || info.isJunction()) {
            const std::wstring full = wide(platform::fullNativePath(prefix));
            const QByteArray linkOwner = ownerSid(full, true);
            if (linkOwner.isEmpty() || (!running.contains(linkOwner) && linkOwner != ownerSid(full, false)))
                return prefix;
        }
        if (at < 0)
            return QString();
    }
}

} // namespace

struct ConfinedFolder::Handles
{
    Handle folder;
    Folder at;
    // For a sub-folder opened from another confined folder: the folders on the way to it,
    // held as long as it is, as a walk holds them.
    std::vector<Handle> way;
};

ConfinedFolder::ConfinedFolder(const QString &folder, FolderLink folderLink, MissingFolders missing)
    : m_path(folder)
    , m_handles(new Handles)
{
    if (folderLink == FolderLink::Trusted) {
        m_refusedLink = untrustedLinkOn(folder, 0);
        if (!m_refusedLink.isEmpty())
            return;
        if (missing == MissingFolders::Make)
            QDir().mkpath(folder);
        folderLink = FolderLink::Follow;
    }
    while (m_path.size() > 1 && (m_path.endsWith('/') || m_path.endsWith('\\')) && !m_path.endsWith(":/")
           && !m_path.endsWith(":\\"))
        m_path.chop(1);
    const QString normal = QDir::fromNativeSeparators(m_path);
    const QString last = normal.mid(normal.lastIndexOf('/') + 1);
    if (m_path.isEmpty())
        return;
    if (folderLink == FolderLink::Refuse && (last == QLatin1String(".") || last == QLatin1String("..")))
        return;
    // Opened by its full "\\?\" form, which reaches folders beyond MAX_PATH; every name below
    // it is reached from that form, and its parent and own name are taken from it.
    const std::wstring full = wide(platform::fullNativePath(m_path));
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (folderLink == FolderLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle opened(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, HeldSharing,
                              nullptr, OPEN_EXISTING, flags, nullptr));
    if (!opened.isValid())
        return;
    const DWORD attributes = attributesOf(opened.get());
    if (attributes == INVALID_FILE_ATTRIBUTES || !isFolder(attributes)
        || (folderLink == FolderLink::Refuse && isReparsePoint(attributes)))
        return;
    const std::wstring place = placeOf(opened.get());
    if (place.empty())
        return;
    // Our folder must be the entry of its parent's place by its own name: a link there
    // that the attributes do not show (Wine's) leads elsewhere and is refused as well.
    const std::size_t slash = full.find_last_of(L'\\');
    const std::wstring ownName = full.substr(slash + 1);
    if (folderLink == FolderLink::Refuse && !ownName.empty() && ownName.find(L':') == std::wstring::npos) {
        std::wstring parent = full.substr(0, slash);
        // A drive's root keeps its separator: "\\?\C:" alone is the device, not the folder.
        if (!parent.empty() && parent.back() == L':')
            parent += L'\\';
        Handle parentHandle(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, AllSharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const std::wstring parentPlace = parentHandle.isValid() ? placeOf(parentHandle.get()) : std::wstring();
        if (parentPlace.empty() || !samePath(place, childOf(parentPlace, ownName)))
            return;
    }
    // Only an open folder has a path to walk from: every operation of a refused one is refused.
    m_handles->at = {full, place};
    m_handles->folder = std::move(opened);
}

ConfinedFolder::ConfinedFolder(const ConfinedFolder &parent, const QString &relative, FolderLink links,
                               MissingFolders missing)
    : m_path(parent.m_path + '/' + relative)
    , m_handles(new Handles)
{
    if (links == FolderLink::Trusted) {
        if (!parent.isOpen() || relative.isEmpty())
            return;
        m_refusedLink = untrustedLinkOn(m_path, parent.m_path.size());
        if (!m_refusedLink.isEmpty())
            return;
        if (missing == MissingFolders::Make)
            QDir().mkpath(m_path);
        ConfinedFolder opened(m_path, FolderLink::Follow);
        m_handles = std::move(opened.m_handles);
        return;
    }
    Walk walk;
    if (walkToParent(parent.m_handles->at, relative, walk) != ConfinedResult::Done)
        return;
    Entry folder;
    if (openHeldFolder(walk.parent, walk.name, folder) != ConfinedResult::Done)
        return;
    m_handles->way = std::move(walk.held);
    m_handles->at = folder.at;
    m_handles->folder = std::move(folder.handle);
}

ConfinedFolder::~ConfinedFolder() = default;

bool ConfinedFolder::isOpen() const
{
    return m_handles->folder.isValid();
}

ConfinedResult ConfinedFolder::removeFile(const QString &relative)
{
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->at, relative, walk);
    return reached == ConfinedResult::Done ? deleteEntry(walk.parent, walk.name) : reached;
}

ConfinedResult ConfinedFolder::removeEmptyFolder(const QString &relative)
{
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->at, relative, walk);
    if (reached != ConfinedResult::Done)
        return reached;
    Entry entry;
    const ConfinedResult opened = openEntry(walk.parent, walk.name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry);
    if (opened != ConfinedResult::Done)
        return opened;
    if (!isFolder(entry.attributes) || isReparsePoint(entry.attributes))
        return ConfinedResult::Refused;
    return deleteThroughHandle(entry.handle.get()) ? ConfinedResult::Done : ConfinedResult::Failed;
}

ConfinedResult ConfinedFolder::makeFolder(const QString &relative, bool &madeNow)
{
    madeNow = false;
    Walk walk;
    const ConfinedResult reached = walkToParent(m_handles->at, relative, walk);
    if (reached != ConfinedResult::Done)
        return reached;
    const std::wstring path = childOf(walk.parent.path, walk.name);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        madeNow = true;
        return ConfinedResult::Done;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return ConfinedResult::Failed;
    Entry entry;
    if (openEntry(walk.parent, walk.name, DELETE | FILE_READ_ATTRIBUTES, AllSharing, entry) != ConfinedResult::Done)
        return ConfinedResult::Failed;
    if (!isReparsePoint(entry.attributes))
        return isFolder(entry.attributes) ? ConfinedResult::Done : ConfinedResult::Failed;
    // A link in the folder's place goes as a link.
    if (!deleteThroughHandle(entry.handle.get()))
        return ConfinedResult::Failed;
    entry.handle.reset();
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return ConfinedResult::Failed;
    madeNow = true;
    return ConfinedResult::Done;
}

namespace {

// Hands the open handle to file, which closes it from then on; when file cannot take it, the
// handle is closed here, with the C runtime's descriptor made for it.
bool openAsFile(Handle &handle, int runtimeFlags, QIODevice::OpenMode mode, QFile &file)
{
    const int fd = _open_osfhandle(intptr_t(handle.get()), runtimeFlags);
    if (fd < 0)
        return false;
    handle.release();
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return false;
}

} // namespace

bool ConfinedFolder::openForReading(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->at, relative, walk) != ConfinedResult::Done)
        return false;
    Entry entry;
    if (openEntry(walk.parent, walk.name, GENERIC_READ, AllSharing, entry) != ConfinedResult::Done
        || isFolder(entry.attributes) || isReparsePoint(entry.attributes)
        || GetFileType(entry.handle.get()) != FILE_TYPE_DISK)
        return false;
    return openAsFile(entry.handle, _O_RDONLY | _O_BINARY, QIODevice::ReadOnly, file);
}

bool ConfinedFolder::openForAppending(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->at, relative, walk) != ConfinedResult::Done)
        return false;
    Entry entry;
    if (openEntry(walk.parent, walk.name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, entry)
            != ConfinedResult::Done
        || isFolder(entry.attributes) || isReparsePoint(entry.attributes)
        || GetFileType(entry.handle.get()) != FILE_TYPE_DISK)
        return false;
    return openAsFile(entry.handle, _O_WRONLY | _O_APPEND | _O_BINARY,
                      QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, file);
}

bool ConfinedFolder::createFile(const QString &relative, QFile &file)
{
    Walk walk;
    if (walkToParent(m_handles->at, relative, walk) != ConfinedResult::Done)
        return false;
    const ConfinedResult removal = deleteEntry(walk.parent, walk.name);
    if (removal != ConfinedResult::Done && removal != ConfinedResult::Missing)
        return false;
    const std::wstring path = childOf(walk.parent.path, walk.name);
    Handle created(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created.isValid())
        return false;
    return openAsFile(created, _O_WRONLY | _O_BINARY, QIODevice::WriteOnly | QIODevice::Unbuffered, file);
}

bool ConfinedFolder::copyFileInto(const QString &source, const QString &relative)
{
    Walk walk;
    if (source.isEmpty() || walkToParent(m_handles->at, relative, walk) != ConfinedResult::Done)
        return false;
    // The folders on the way stay held, so the destination's name cannot be redirected; an
    // existing file or link there makes the copy fail rather than be followed.
    const std::wstring path = childOf(walk.parent.path, walk.name);
    return CopyFileW(wide(platform::fullNativePath(source)).c_str(), path.c_str(), TRUE) != 0;
}

bool ConfinedFolder::holdsEntry(const QString &name, const ConfinedFolder &held) const
{
    // The held folder cannot be renamed or replaced (no delete sharing): it is there while
    // it is a real folder at its name.
    if (!isOpen() || !held.isOpen())
        return false;
    const QFileInfo entry(m_path + '/' + name);
    return entry.isDir() && !entry.isSymLink() && !entry.isJunction();
}

QStringList ConfinedFolder::entryNames() const
{
    if (!isOpen())
        return {};
    return QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int ConfinedFolder::removeMatchingFiles(const std::function<bool(const QString &)> &matches, bool withSubFolders)
{
    return isOpen() ? removeMatchingIn(m_handles->at, matches, withSubFolders) : 0;
}

} // namespace safefiles
