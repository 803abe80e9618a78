#include "installer/driver/uninstallphase.h"

#include "installer/catalogue/catalogue.h"
#include "installer/deploy/journalreplay.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/uninstall.h"
#include "installer/hosts/hoststep.h"

#include <QDebug>
#include <QStringList>

namespace driver {

namespace {

// The target whose folder is written as its deployment wrote it in the journal: the label
// may name it with a trailing separator, other separators or (on Windows) another letter case,
// and every text the integrations recognise holds the folder as the deployment wrote it.
PluginTarget asDeployed(const PluginTarget &target)
{
    const QString folder = deploy::folderAsDeployed(target.destinationFolder());
    if (folder == target.destinationFolder() || !folder.endsWith(target.subFolder))
        return target;
    PluginTarget deployed = target;
    deployed.path = folder.left(folder.size() - target.subFolder.size());
    return deployed;
}

// The last failure decides, as everywhere in a run.
deploy::UninstallResult uninstallTargets(const PluginTargetList &targets, deploy::UninstallFor purpose)
{
    deploy::UninstallResult status = deploy::UninstallOk;
    for (const PluginTarget &target : targets) {
        const deploy::UninstallResult result = uninstallTarget(target, purpose);
        if (result > deploy::UninstallOk)
            status = result;
    }
    return status;
}

} // namespace

deploy::UninstallResult uninstallTarget(const PluginTarget &labelled, deploy::UninstallFor purpose)
{
    // Without a separator the argument names no folder, and nothing of it is undone.
    if (!labelled.destinationFolder().contains(QLatin1Char('/')))
        return deploy::uninstallPlugin(labelled.destinationFolder());
    // A keyword outside the catalogue names the application's own folder: nothing there is ours,
    // not even a journal or a manager.cfg standing in it.
    if (!labelled.inCatalogue())
        return deploy::UninstallOk;
    const PluginTarget target = asDeployed(labelled);
    const QString folder = target.destinationFolder();

    deploy::PluginFolder pluginFolder(target);
    if (pluginFolder.isRefused()) {
        qDebug() << "refusing a link of another account on the way to" << folder << ":" << pluginFolder.refusedLink();
        return deploy::UninstallFileLeft;
    }
    const hosts::ApplicationSteps steps = hosts::stepsOf(target);
    deploy::UninstallResult result = deploy::UninstallFileLeft;
    if (pluginFolder.startUninstall()) {
        for (const hosts::ApplicationStep *step : steps)
            step->untie(pluginFolder, purpose);
        result = pluginFolder.finishUninstall();
    }
    for (const hosts::ApplicationStep *step : steps)
        step->untieAfterReplay(target);
    return result;
}

deploy::UninstallResult uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder)
{
    return uninstallTargets(catalogue::pluginTargets(keyword, applicationFolder), deploy::UninstallFor::Removal);
}

deploy::UninstallResult runUninstallPhase(const PluginTargetList &targets, deploy::UninstallFor purpose)
{
    return uninstallTargets(targets, purpose);
}

} // namespace driver
