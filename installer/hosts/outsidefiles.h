#pragma once

// The files of ours that an application reads or makes outside the plug-in folder, in a folder
// of its own above it: Maya's shelf (Maya makes it in the user folder) and Revit's add-in
// manifest (Revit reads it from its own folder). The deployment lists both in the journal, and
// the journal's replay accepts them as the folder's entries.

#include <QString>

namespace hosts {

extern const char MayaShelfBelowUserFolder[];
extern const char RevitManifestName[];

// The Maya user folder of a destination folder: the folder cut before its last "/scripts"
// (the whole folder without one).
QString mayaUserFolder(const QString &folder);
// The shelf file that the deployment journals for a destination folder.
QString mayaShelfPath(const QString &folder);

// The Revit folder of a destination folder: the folder cut before its last "/Plugins/tolvan"
// (the whole folder without one).
QString revitApplicationFolder(const QString &folder);
QString revitManifestPath(const QString &folder);

} // namespace hosts
