#include "installer/deploy/journalentry.h"

#include <QDir>
#include <QString>

namespace deploy {

namespace {

// Windows file names ignore letter case, so a differently cased entry is the same file.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

} // namespace

QString mayaShelfPath(const QString &folder)
{
    const int scripts = folder.lastIndexOf(QLatin1String("/scripts"));
    return (scripts < 0 ? folder : folder.left(scripts)) + "/prefs/shelves/shelf_Marlstone.mel";
}

bool isEntryOfFolder(const QString &entry, const QString &folder)
{
    const QString cleanEntry = QDir::cleanPath(entry);
    if (cleanEntry.compare(QDir::cleanPath(mayaShelfPath(folder)), pathCase) == 0)
        return true;
    const QString cleanFolder = QDir::cleanPath(folder);
    // A root folder ("/", "C:/") already ends in its separator.
    const QString prefix = cleanFolder.endsWith('/') ? cleanFolder : cleanFolder + '/';
    return !cleanFolder.isEmpty() && cleanEntry.startsWith(prefix, pathCase);
}

} // namespace deploy
