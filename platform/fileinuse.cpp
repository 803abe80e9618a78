#include "platform/fileinuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

namespace {

const QString movedAsideSuffix = QStringLiteral(".tolvan-inuse");

int heldFiles = 0;

// Stays within the 255 characters a file name may have, whatever the original's length.
QString hiddenNameFor(const QString &fileName)
{
    const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return QLatin1Char('.') + fileName.left(200) + QLatin1Char('.') + tag + movedAsideSuffix;
}

#ifdef Q_OS_WIN

constexpr int attempts = 10;
constexpr DWORD pauseMs = 100;

// Paths beyond MAX_PATH reach the file system only with the "\\?\" prefix, which also turns off
// the parsing of "." and ".." that Windows would otherwise do; cleanPath does that parsing here.
std::wstring nativePath(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else if (native.size() > 2 && native.at(1) == QLatin1Char(':'))
            native = QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// Needs administrator rights: unelevated the call fails and the leftover waits for the next
// deployment or the uninstall.
void removeAtRestart(const std::wstring &path)
{
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

enum class Rename { Done, Held, Refused };

Rename renameAside(const std::wstring &from, const QString &path, QString *movedTo)
{
    const QFileInfo info(path);
    for (int nameTries = 0; nameTries < 4; ++nameTries) {
        const QString hidden = info.path() + QLatin1Char('/') + hiddenNameFor(info.fileName());
        const std::wstring to = nativePath(hidden);
        // No MOVEFILE_REPLACE_EXISTING: an existing file of that name is never replaced. A link
        // is renamed as the link itself.
        if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
            const DWORD attributes = GetFileAttributesW(to.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES)
                SetFileAttributesW(to.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
            removeAtRestart(to);
            *movedTo = hidden;
            return Rename::Done;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return Rename::Held;
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return Rename::Refused;
    }
    return Rename::Refused;
}

#endif

} // namespace

#ifdef Q_OS_WIN

InUseResult moveAsideIfInUse(const QString &path)
{
    const std::wstring native = nativePath(path);
    InUseResult result;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            Sleep(pauseMs);
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            result.outcome = error == ERROR_FILE_NOT_FOUND ? InUse::Gone : InUse::NotInUse;
            return result;
        }
        // A read-only file refuses its removal for what it is, not because a program holds it.
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
            return result;
        if (DeleteFileW(native.c_str())) {
            result.outcome = InUse::Gone;
            return result;
        }
        // A handle without delete sharing gives a sharing violation; a loaded binary gives
        // access denied, and so do missing rights, which the rename then tells apart.
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            return result;
        switch (renameAside(native, path, &result.movedTo)) {
        case Rename::Done:
            result.outcome = InUse::MovedAside;
            return result;
        case Rename::Held:
            break;
        case Rename::Refused:
            if (error != ERROR_SHARING_VIOLATION)
                return result;
            break;
        }
    }
    ++heldFiles;
    result.outcome = InUse::Held;
    return result;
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
        const std::wstring native = nativePath(path);
        if (DeleteFileW(native.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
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

bool isMovedAsideName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.tolvan-inuse$"));
    return pattern.match(fileName).hasMatch();
}

int heldFileCount()
{
    return heldFiles;
}

} // namespace platform
