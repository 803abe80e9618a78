#pragma once

// Which journal entries the uninstall of a folder may delete.

class QString;

namespace deploy {

// The Maya shelf file that the deployment journals for a destination folder: the folder cut
// before its last "/scripts" (the whole folder without one), then the shelf's own path.
QString mayaShelfPath(const QString &folder);

// The Revit add-in manifest of a destination folder: Revit reads it from the application folder,
// which is the folder cut before its last "/Plugins/tolvan" (the whole folder without one).
QString revitManifestPath(const QString &folder);

// The journal lies where users can write, and the uninstall may run with more rights than
// they have: only an entry inside folder, or the shelf file or the Revit manifest derived from
// it, may be deleted.
bool isEntryOfFolder(const QString &entry, const QString &folder);

} // namespace deploy
