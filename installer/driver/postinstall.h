#pragma once

#include "installer/catalogue/plugintarget.h"
#include "installer/driver/runstatus.h"

class PluginInstaller;

namespace deploy {
class PluginFolder;
}

namespace driver {

// Removes Cinema 4D plug-in files of earlier plug-in versions; runs also when current.
void cinema4DCleanUp(deploy::PluginFolder &folder);

struct ApplicationStepOutcome
{
    int runStatus = RunOk; // RunConfigFailed when the Maya start-up script fails
    // False when the application was not tied in (a failed Houdini step too, which sets no
    // status): the plug-in is then not current, and the next run tries again.
    bool complete = true;
};

// The Maya, Rhino, Revit and Houdini steps after a fresh deployment, chosen by keyword.
ApplicationStepOutcome runApplicationSteps(PluginInstaller &installer, deploy::PluginFolder &folder);

} // namespace driver
