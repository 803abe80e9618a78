#pragma once

#include "installer/driver/runstatus.h"
#include "installer/hosts/hoststep.h"

namespace deploy {
class PluginFolder;
}

namespace driver {

struct ApplicationStepOutcome
{
    int runStatus = RunOk; // RunConfigFailed when a step failed as the Maya start-up script does
    // False when the application was not tied in (a failed Houdini step too, which sets no
    // status): the plug-in is then not current, and the next run tries again.
    bool complete = true;
};

// The tie-ins of the target's application steps after a fresh deployment, in their order.
ApplicationStepOutcome runApplicationSteps(const hosts::ApplicationSteps &steps, deploy::PluginFolder &folder);

} // namespace driver
