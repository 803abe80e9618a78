/*
 * Builds the manifest's path by cutting the destination folder's text and appending a fixed name.
 */
#include "installer/hosts/revitmanifest.h"

namespace hosts {

const char RevitManifestName[] = "TolvanRevitUpload.addin";

QString revitApplicationFolder(const QString &folder)
{
    // For example, R/Plugins/tolvan gives R.
    const int plugins = folder.lastIndexOf(QLatin1String("/Plugins/tolvan"));
    return plugins < 0 ? folder : folder.left(plugins);
}

QString revitManifestPath(const QString &folder)
{
    return revitApplicationFolder(folder) + '/' + QLatin1String(RevitManifestName);
}

} // namespace hosts
