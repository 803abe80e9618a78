#include "safefiles/fileinuse.h"

#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace safefiles {

namespace {

const QString movedAsideSuffix = QStringLiteral(".tolvan-inuse");

int heldFiles = 0;

#ifdef Q_OS_WIN

// Stays within the 255 characters a file name may have, whatever the original's length.
QString hiddenNameFor(const QString &fileName)
{
    const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return QLatin1Char('.') + fileName.left(200) + QLatin1Char('.') + tag + movedAsideSuffix;
}

constexpr int attempts = 10;
constexpr DWORD pauseMs = 100;

class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (isValid())
            CloseHandle(m_handle);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    HANDLE get() const { return m_handle; }
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// The file itself, never what a link names, with the delete access that a rename needs too.
// A program that holds the file without delete sharing refuses it: ERROR_SHARING_VIOLATION.
HANDLE openForDelete(const QString &nativePath)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(nativePath.utf16()),
                       DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The volume root and the path below it of a full native path, as the file system names them:
// for \\?\C:\a\b they are C:\ and \a\b; for \\?\UNC\server\share\a they are the root
// \\server\share\ and \server\share\a (a network volume's names include server and share).
bool splitVolume(const QString &nativePath, QString *root, QString *below)
{
    const QString path = nativePath.mid(4);
    if (path.startsWith(QLatin1String("UNC\\"))) {
        const int share = path.indexOf(QLatin1Char('\\'), 4);
        const int end = share < 0 ? -1 : path.indexOf(QLatin1Char('\\'), share + 1);
        if (end < 0)
            return false;
        *root = QLatin1String("\\\\") + path.mid(4, end - 3);
        *below = path.mid(3);
        return true;
    }
    if (path.size() < 3 || path.at(1) != QLatin1Char(':') || path.at(2) != QLatin1Char('\\'))
        return false;
    *root = path.left(3);
    *below = path.mid(2);
    return true;
}

// Only a plain file, reached under its own name: a read-only file refuses its removal for what it
// is, a link or a folder is not a plug-in file, and a path that leads through a link to another
// folder must not take a file out of that folder. (The name the handle reports, rather than
// GetFinalPathNameByHandle, which Wine cannot give beyond MAX_PATH.)
bool isPlainFileAt(HANDLE file, const QString &nativePath)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    QString root, below;
    DWORD serial = 0;
    if (!splitVolume(nativePath, &root, &below)
        || !GetVolumeInformationW(reinterpret_cast<const wchar_t *>(root.utf16()), nullptr, 0, &serial, nullptr,
                                  nullptr, nullptr, 0)
        || serial != info.dwVolumeSerialNumber)
        return false;
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    auto *name = reinterpret_cast<FILE_NAME_INFO *>(buffer.data());
    if (!GetFileInformationByHandleEx(file, FileNameInfo, name, DWORD(buffer.size())))
        return false;
    const QString reached = QString::fromWCharArray(name->FileName, int(name->FileNameLength / sizeof(wchar_t)));
    return reached.compare(below, Qt::CaseInsensitive) == 0;
}

bool deleteThrough(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

enum class Rename { Done, Refused };

// No replacing: an existing file of the new name stays as it is.
Rename renameThrough(HANDLE file, const QString &nativeTarget)
{
    const std::wstring target = nativeTarget.toStdWString();
    const DWORD nameBytes = DWORD(target.size() * sizeof(wchar_t));
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = nameBytes;
    memcpy(info->FileName, target.data(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size())) ? Rename::Done : Rename::Refused;
}

// Needs administrator rights: unelevated the call fails and the leftover waits for the next
// deployment or the uninstall.
void removeAtRestart(const QString &nativePath)
{
    MoveFileExW(reinterpret_cast<const wchar_t *>(nativePath.utf16()), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Renames the file, then deletes it: a file that a program merely had open goes at once (or when
// the program closes it), a loaded binary refuses the delete and stays aside.
InUseResult moveAside(HANDLE file, const QString &path)
{
    const QFileInfo info(path);
    for (int nameTries = 0; nameTries < 4; ++nameTries) {
        const QString hidden = info.path() + QLatin1Char('/') + hiddenNameFor(info.fileName());
        const QString nativeHidden = platform::fullNativePath(hidden);
        if (renameThrough(file, nativeHidden) == Rename::Refused) {
            const DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue;
            return {};
        }
        if (deleteThrough(file))
            return {InUse::Gone, QString()};
        FILE_BASIC_INFO basic;
        if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
            basic.FileAttributes |= FILE_ATTRIBUTE_HIDDEN;
            SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
        }
        removeAtRestart(nativeHidden);
        return {InUse::MovedAside, hidden};
    }
    return {};
}

#endif

} // namespace

#ifdef Q_OS_WIN

InUseResult moveAsideIfInUse(const QString &path)
{
    const QString native = platform::fullNativePath(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            Sleep(pauseMs);
        const FileHandle file(openForDelete(native));
        if (!file.isValid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION)
                continue;
            return {error == ERROR_FILE_NOT_FOUND ? InUse::Gone : InUse::NotInUse, QString()};
        }
        if (!isPlainFileAt(file.get(), native))
            return {};
        return moveAside(file.get(), path);
    }
    ++heldFiles;
    return {InUse::Held, QString()};
}

#else

InUseResult moveAsideIfInUse(const QString &)
{
    return {};
}

#endif

QStringList removeMovedAside(const QString &folder)
{
    QStringList kept;
    if (folder.isEmpty())
        return kept;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1Char('*') + movedAsideSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (!isMovedAsideName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
#ifdef Q_OS_WIN
        const QString native = platform::fullNativePath(path);
        const FileHandle file(openForDelete(native));
        if (!file.isValid() && GetLastError() == ERROR_FILE_NOT_FOUND)
            continue;
        if (file.isValid() && !isPlainFileAt(file.get(), native))
            continue; // not ours to remove
        if (file.isValid() && deleteThrough(file.get()))
            continue;
        removeAtRestart(native);
#else
        if (QFile::remove(path) || !QFileInfo::exists(path))
            continue;
#endif
        kept.append(path);
    }
    return kept;
}

QStringList removeMovedAside(ConfinedFolder &folder)
{
#ifdef Q_OS_WIN
    // Held against a rename by its handle; the sweep's own handles check every file's place.
    return folder.isOpen() ? removeMovedAside(folder.path()) : QStringList();
#else
    QStringList kept;
    for (const QString &name : folder.entryNames()) {
        if (!isMovedAsideName(name) || entryKind(folder, name) == EntryKind::Folder)
            continue;
        const ConfinedResult removal = folder.removeFile(name);
        if (removal != ConfinedResult::Done && removal != ConfinedResult::Missing)
            kept.append(folder.path() + QLatin1Char('/') + name);
    }
    return kept;
#endif
}

bool isMovedAsideName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.tolvan-inuse$"));
    return pattern.match(fileName).hasMatch();
}

int heldFileCount()
{
    return heldFiles;
}

} // namespace safefiles
