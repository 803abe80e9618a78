#include "installer/driver/uninstallphase.h"

#include "installer/catalogue/catalogue.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/uninstall.h"
#include "installer/driver/rhinoregistration.h"

#include <QDebug>
#include <QStringList>

namespace driver {

namespace {

// The last failure decides, as everywhere in a run.
int uninstallTargets(const PluginTargetList &targets)
{
    int status = deploy::UninstallOk;
    for (const PluginTarget &target : targets) {
        const int result = uninstallTarget(target);
        if (result > deploy::UninstallOk)
            status = result;
    }
    return status;
}

} // namespace

int uninstallTarget(const PluginTarget &target)
{
    const QString folder = target.destinationFolder();
    // Without a separator the argument names no folder, and nothing of it is undone.
    if (!folder.contains(QLatin1Char('/')))
        return deploy::uninstallPlugin(folder);

    deploy::PluginFolder pluginFolder(target);
    if (pluginFolder.isRefused()) {
        qDebug() << "refusing a link of another account on the way to" << folder << ":" << pluginFolder.refusedLink();
        return deploy::UninstallFileLeft;
    }
    const int result = pluginFolder.uninstall();
    if (target.application == QLatin1String("rhino"))
        unregisterRhinoPlugin(target);
    return result;
}

int uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder)
{
    return uninstallTargets(catalogue::pluginTargets(keyword, applicationFolder));
}

int runUninstallPhase(const PluginTargetList &targets)
{
    return uninstallTargets(targets);
}

} // namespace driver
