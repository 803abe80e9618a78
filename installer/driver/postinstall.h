#pragma once

#include "installer/catalogue/plugintarget.h"

class PluginInstaller;

// Removes Cinema 4D plug-in files of earlier plug-in versions; runs also when current.
void cinema4DCleanUp(const PluginTarget &target);

// The Maya, Rhino, Revit and Houdini steps after a fresh deployment, chosen by keyword.
// Returns the run status they set (3 when the Maya start-up script fails), else 0.
int runApplicationSteps(PluginInstaller &installer, const PluginTarget &target);
