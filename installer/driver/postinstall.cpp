#include "installer/driver/postinstall.h"

#include "installer/driver/plugininstaller.h"

// The per-application steps arrive with the host integrations; until then no application
// gets any step beyond the copy and manager.cfg.
void cinema4DCleanUp(const PluginTarget &)
{
}

int runApplicationSteps(PluginInstaller &, const PluginTarget &)
{
    return 0;
}
