/*
 * Works out by text alone where our files outside the plug-in folder lie: the destination folder
 * is cut at a known part and a fixed relative name appended.
 */
#include "installer/hosts/outsidefiles.h"

namespace hosts {

const char MayaShelfBelowUserFolder[] = "prefs/shelves/shelf_Marlstone.mel";
const char RevitManifestName[] = "TolvanRevitUpload.addin";

namespace {

QString cutBeforeLast(const QString &folder, const char *below)
{
    // The last match counts, so an equal part higher up stays: a/scripts/b/scripts/c gives
    // a/scripts/b.
    const int at = folder.lastIndexOf(QLatin1String(below));
    return at < 0 ? folder : folder.left(at);
}

} // namespace

QString mayaUserFolder(const QString &folder)
{
    return cutBeforeLast(folder, "/scripts");
}

QString mayaShelfPath(const QString &folder)
{
    return mayaUserFolder(folder) + '/' + QLatin1String(MayaShelfBelowUserFolder);
}

QString revitApplicationFolder(const QString &folder)
{
    return cutBeforeLast(folder, "/Plugins/tolvan");
}

QString revitManifestPath(const QString &folder)
{
    return revitApplicationFolder(folder) + '/' + QLatin1String(RevitManifestName);
}

} // namespace hosts
