#pragma once

// Maya's shelf file of the plug-in: Maya makes it in the user folder, outside the plug-in
// folder, and the deployment lists it in the journal so that the uninstall removes it.

#include <QString>

namespace hosts {

// The shelf file below the Maya user folder.
extern const char MayaShelfBelowUserFolder[];

// The Maya user folder of a destination folder: the folder cut before its last "/scripts"
// (the whole folder without one).
QString mayaUserFolder(const QString &folder);
// The shelf file that the deployment journals for a destination folder.
QString mayaShelfPath(const QString &folder);

} // namespace hosts
