#pragma once

class QString;

namespace hosts {

// Merges the plug-in's start-up block (setupFile) into destFolder + "/../userSetup.py".
// Returns 0 on success or when nothing needs to change, 1 on failure.
int copyMayaUserSetup(const QString &setupFile, const QString &destFolder);

} // namespace hosts
