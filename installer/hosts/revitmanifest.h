#pragma once

// Revit's add-in manifest of the plug-in: Revit reads it from its own folder, not from ours, so
// the manifest lies outside the plug-in folder and the journal lists it.

#include <QString>

namespace hosts {

extern const char RevitManifestName[];

// The Revit folder of a destination folder: the folder cut before its last "/Plugins/tolvan"
// (the whole folder without one).
QString revitApplicationFolder(const QString &folder);
QString revitManifestPath(const QString &folder);

} // namespace hosts
