#pragma once

#include "installer/catalogue/plugintarget.h"

namespace deploy {

// Results of the uninstall; failing to delete the journal or manager.cfg changes nothing.
enum UninstallResult : int {
    UninstallOk = 0,
    UninstallFileLeft = 2, // a listed file exists and cannot be deleted
};

} // namespace deploy

// Removes what the journal of one destination folder lists, then the journal and manager.cfg.
// Returns 0, or 2 when a listed file exists and cannot be deleted.
int uninstallPlugin(const QString &folder);

// Run mode "uninstallPlugin": every destination of the keyword below the application folder.
int uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder);

// The uninstall half of "uninstallAllPlugins" and "reinstall"; returns the run status.
int runUninstallPhase(const PluginTargetList &targets);
