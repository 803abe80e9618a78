#pragma once

// Each application's own part of the install and the uninstall, beyond the copy of its plug-in
// folder and its manager.cfg: its catalogue row lists its steps (HostStep), and the install
// loop and the uninstall walk them, each through the target's held folders. An application
// that needs something new gets one step file here and the step's name in its row.

#include "installer/catalogue/plugintarget.h"
#include "installer/deploy/copyfolder.h"
#include "installer/deploy/pluginfolder.h"

#include <QVector>

namespace hosts {

// What a tie-in left. The plug-in counts as current only when every step tied it in, so that
// the next run tries again.
enum class TieIn {
    Done,
    Missing, // not tied in; the run status stays as it is
    Failed,  // not tied in, and the run ends as after a failed manager.cfg (status 3)
};

class ApplicationStep
{
public:
    virtual ~ApplicationStep() = default;

    // A file that the application makes outside the plug-in folder and that the deployment
    // journals (Maya's shelf); null for none.
    virtual deploy::OutsideFile outsideFile() const { return nullptr; }
    // Every install run, after manager.cfg, also when the plug-in is current.
    virtual void everyInstall(deploy::PluginFolder &) const {}
    // After a fresh deployment, or a configuration refresh of a plug-in that is not current:
    // ties the plug-in into the application. Says itself in pluginError.txt what failed.
    virtual TieIn tieIn(deploy::PluginFolder &) const { return TieIn::Done; }
    // The uninstall, before the journal's replay: undoes the tie-in.
    virtual void untie(deploy::PluginFolder &, deploy::UninstallFor) const {}
    // The uninstall, after the replay, of what lies outside every folder (the registry).
    virtual void untieAfterReplay(const PluginTarget &) const {}
};

using ApplicationSteps = QVector<const ApplicationStep *>;

// The steps of the target's catalogue row, in the order the install and the uninstall take them.
ApplicationSteps stepsOf(const PluginTarget &target);
// The file outside the plug-in folder that one of the steps has journaled; null for none.
deploy::OutsideFile outsideFileOf(const ApplicationSteps &steps);

// Each step's one instance.
const ApplicationStep &mayaStartUpStep();
const ApplicationStep &houdiniEnvironmentStep();
const ApplicationStep &rhinoRegistryStep();
const ApplicationStep &revitManifestStep();
const ApplicationStep &cinema4DCleanUpStep();

} // namespace hosts
