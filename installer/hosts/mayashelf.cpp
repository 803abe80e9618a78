/*
 * Derives the shelf file's path from a destination folder by text alone, without looking at the
 * disk.
 */
#include "installer/hosts/mayashelf.h"

namespace hosts {

const char MayaShelfBelowUserFolder[] = "prefs/shelves/shelf_Marlstone.mel";

QString mayaUserFolder(const QString &folder)
{
    // For example, maya/2024/scripts/x gives maya/2024.
    const int scripts = folder.lastIndexOf(QLatin1String("/scripts"));
    return scripts < 0 ? folder : folder.left(scripts);
}

QString mayaShelfPath(const QString &folder)
{
    return mayaUserFolder(folder) + '/' + QLatin1String(MayaShelfBelowUserFolder);
}

} // namespace hosts
