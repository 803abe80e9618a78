#include "installer/deploy/journalentry.h"

#include "platform/confineddelete.h"

namespace deploy {

namespace {

// Windows file names ignore letter case, so a differently cased entry is the same file.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

const char ShelfBelowMayaFolder[] = "prefs/shelves/shelf_Marlstone.mel";
const char RevitManifestName[] = "TolvanRevitUpload.addin";

// The text below folder when entry begins with folder + "/" (as copyFolder composes it), or,
// for a folder written with its trailing separator ("/", "C:/"), with folder alone.
bool textBelow(const QString &entry, const QString &folder, QString &relative)
{
    if (folder.isEmpty())
        return false;
    const QString composed = folder + '/';
    if (entry.startsWith(composed, pathCase)) {
        relative = entry.mid(composed.size());
        return true;
    }
    if (folder.endsWith('/') && entry.startsWith(folder, pathCase)) {
        relative = entry.mid(folder.size());
        return true;
    }
    return false;
}

} // namespace

QString mayaUserFolder(const QString &folder)
{
    const int scripts = folder.lastIndexOf(QLatin1String("/scripts"));
    return scripts < 0 ? folder : folder.left(scripts);
}

QString mayaShelfPath(const QString &folder)
{
    return mayaUserFolder(folder) + '/' + QLatin1String(ShelfBelowMayaFolder);
}

EntryLocation locateEntry(const QString &entry, const QString &folder)
{
    QString relative;
    if (textBelow(entry, folder, relative) && platform::ConfinedFolder::isCleanRelative(relative))
        return {EntryLocation::InFolder, relative};
    if (entry.compare(mayaShelfPath(folder), pathCase) == 0)
        return {EntryLocation::InMayaUserFolder, QLatin1String(ShelfBelowMayaFolder)};
    if (entry.compare(revitManifestPath(folder), pathCase) == 0)
        return {EntryLocation::InRevitApplicationFolder, QLatin1String(RevitManifestName)};
    return {};
}

QString revitApplicationFolder(const QString &folder)
{
    const int plugins = folder.lastIndexOf(QLatin1String("/Plugins/tolvan"));
    return plugins < 0 ? folder : folder.left(plugins);
}

QString revitManifestPath(const QString &folder)
{
    return revitApplicationFolder(folder) + '/' + QLatin1String(RevitManifestName);
}

bool isEntryOfFolder(const QString &entry, const QString &folder)
{
    return locateEntry(entry, folder).base != EntryLocation::Outside;
}

} // namespace deploy
