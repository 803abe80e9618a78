/*
 * Runs every application step on the plug-in folder, even after one fails, and merges their
 * results; an empty list counts as complete.
 */
#include "installer/driver/postinstall.h"

namespace driver {

ApplicationStepOutcome runApplicationSteps(const hosts::ApplicationSteps &steps, deploy::PluginFolder &folder)
{
    ApplicationStepOutcome outcome;
    for (const hosts::ApplicationStep *step : steps) {
        const hosts::TieIn tiedIn = step->tieIn(folder);
        if (tiedIn == hosts::TieIn::Failed)
            outcome.runStatus = RunConfigFailed;
        // Failed lands here too and so sets both fields; any other result short of Done leaves
        // runStatus alone.
        if (tiedIn != hosts::TieIn::Done)
            outcome.complete = false;
    }
    return outcome;
}

} // namespace driver
