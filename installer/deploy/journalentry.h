#pragma once

// Which journal entries the uninstall of a folder may delete, and where they lie.

#include <QString>

namespace deploy {

// The Maya shelf file that the deployment journals for a destination folder: the folder cut
// before its last "/scripts" (the whole folder without one), then the shelf's own path.
QString mayaShelfPath(const QString &folder);
// The Maya user folder of that shelf file: the destination folder cut before its last "/scripts".
QString mayaUserFolder(const QString &folder);

// Where an entry lies relative to the folder whose journal holds it.
struct EntryLocation
{
    enum Base { Outside, InFolder, InMayaUserFolder, InRevitApplicationFolder };
    Base base = Outside;
    QString relative; // below the base folder, lexically clean
};

// The Revit add-in manifest of a destination folder: Revit reads it from the application folder,
// which is the folder cut before its last "/Plugins/tolvan" (the whole folder without one).
QString revitApplicationFolder(const QString &folder);
QString revitManifestPath(const QString &folder);

// The journal lies where users can write, and the uninstall may run with more rights than
// they have: an entry counts only when it is the folder's own path, as the deployment composed
// it, followed by a lexically clean relative path (no ".", "..", or empty component), or when
// it is exactly the folder's Maya shelf file or Revit manifest. Where the entry really leads is left to the
// confined delete, which never follows a link below the base folder.
EntryLocation locateEntry(const QString &entry, const QString &folder);
bool isEntryOfFolder(const QString &entry, const QString &folder);

} // namespace deploy
