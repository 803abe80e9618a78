#include "installer/deploy/journalentry.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace deploy {

namespace {

// Windows file names ignore letter case, so a differently cased entry is the same file.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

// A root folder ("/", "C:/") already ends in its separator.
QString withSeparator(const QString &folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

} // namespace

QString mayaShelfPath(const QString &folder)
{
    const int scripts = folder.lastIndexOf(QLatin1String("/scripts"));
    return (scripts < 0 ? folder : folder.left(scripts)) + "/prefs/shelves/shelf_Marlstone.mel";
}

QString revitManifestPath(const QString &folder)
{
    const int plugins = folder.lastIndexOf(QLatin1String("/Plugins/tolvan"));
    return (plugins < 0 ? folder : folder.left(plugins)) + "/TolvanRevitUpload.addin";
}

bool isEntryOfFolder(const QString &entry, const QString &folder)
{
    const QString cleanEntry = QDir::cleanPath(entry);
    if (cleanEntry.compare(QDir::cleanPath(mayaShelfPath(folder)), pathCase) == 0
        || cleanEntry.compare(QDir::cleanPath(revitManifestPath(folder)), pathCase) == 0)
        return true;
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanFolder.isEmpty() || !cleanEntry.startsWith(withSeparator(cleanFolder), pathCase))
        return false;
    // A folder link planted inside the plug-in folder would lead the entry elsewhere.
    const QString realParent = QFileInfo(QFileInfo(cleanEntry).path()).canonicalFilePath();
    if (realParent.isEmpty())
        return true; // nothing there to delete
    const QString realFolder = QFileInfo(cleanFolder).canonicalFilePath();
    return realParent.compare(realFolder, pathCase) == 0
        || realParent.startsWith(withSeparator(realFolder), pathCase);
}

} // namespace deploy
