#include "installer/deploy/uninstall.h"

#include "installer/catalogue/catalogue.h"
#include "installer/deploy/pluginuninstaller.h"

#include <QDebug>

namespace {

// The last failure decides, as everywhere in a run.
int uninstallTargets(const PluginTargetList &targets)
{
    int status = deploy::UninstallOk;
    for (const PluginTarget &target : targets) {
        const int result = uninstallPlugin(target.destinationFolder());
        if (result > deploy::UninstallOk)
            status = result;
    }
    return status;
}

} // namespace

int uninstallPlugin(const QString &folder)
{
    // Without a separator the argument names no folder (a label cut from a bare word).
    if (!folder.contains('/')) {
        qDebug() << "nothing to uninstall for " << folder;
        return deploy::UninstallOk;
    }
    PluginUninstaller uninstaller(nullptr);
    const int result = uninstaller.uninstall(folder);
    qDebug() << "uninstallPlugin " << result;
    return result;
}

int uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder)
{
    return uninstallTargets(pluginTargets(keyword, applicationFolder));
}

int runUninstallPhase(const PluginTargetList &targets)
{
    return uninstallTargets(targets);
}
