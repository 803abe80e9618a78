/*
 * Turns the step flags of a catalogue row into step objects, through one table that pairs each
 * flag with the accessor of its instance.
 */
#include "installer/hosts/hoststep.h"

#include <iterator>

namespace hosts {

namespace {

struct KnownStep
{
    HostStep name;
    const ApplicationStep &(*step)();
};

// Table order is the order of the steps in a run; a flag takes effect only with an entry here.
const KnownStep knownSteps[] = {
    {HostStep::MayaStartUp, mayaStartUpStep},
    {HostStep::HoudiniEnvironment, houdiniEnvironmentStep},
    {HostStep::RhinoRegistry, rhinoRegistryStep},
    {HostStep::RevitManifest, revitManifestStep},
    {HostStep::Cinema4DCleanUp, cinema4DCleanUpStep},
};

} // namespace

ApplicationSteps stepsOf(const PluginTarget &target)
{
    ApplicationSteps steps;
    for (const KnownStep &known : knownSteps) {
        if (target.steps.testFlag(known.name))
            steps.append(&known.step());
    }
    return steps;
}

deploy::OutsideFile outsideFileOf(const ApplicationSteps &steps)
{
    for (const ApplicationStep *step : steps) {
        if (const deploy::OutsideFile file = step->outsideFile())
            return file;
    }
    return nullptr;
}

} // namespace hosts
