#pragma once

#include "installer/catalogue/plugintarget.h"
#include "installer/deploy/pluginfolder.h"

namespace driver {

// The uninstall of one target: its application's steps untie it (Maya's userSetup.py,
// Houdini's houdini.env, Rhino's registry values), the replay of its journal, and its folders
// once empty. Returns the result of the replay: UninstallOk, or UninstallFileLeft when a listed
// file stayed. The label's folder is taken in the form its journal writes it.
deploy::UninstallResult uninstallTarget(const PluginTarget &target, deploy::UninstallFor purpose);

// Run mode "uninstallPlugin": every destination of the keyword below the application folder.
deploy::UninstallResult uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder);

// The uninstall half of "uninstallAllPlugins" and "reinstall"; its result is the run status
// the rest of the run starts from.
deploy::UninstallResult runUninstallPhase(const PluginTargetList &targets, deploy::UninstallFor purpose);

} // namespace driver
