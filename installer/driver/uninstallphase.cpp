#include "installer/driver/uninstallphase.h"

#include "installer/catalogue/catalogue.h"
#include "installer/deploy/emptyfolders.h"
#include "installer/deploy/journalappend.h"
#include "installer/deploy/journalreplay.h"
#include "installer/deploy/uninstall.h"
#include "installer/driver/rhinoregistration.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/hosts/mayauninstall.h"
#include "platform/confineddelete.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace driver {

namespace {

// The block file that the integration merged: the deployed one, or else the shipped one.
QString mayaBlockFile(const PluginTarget &target)
{
    const QString deployed = target.destinationFolder() + "/tolvan_userSetup.py";
    if (QFile::exists(deployed) || target.sourceFolder.isEmpty())
        return deployed;
    return target.sourceFolder + "/tolvan_userSetup.py";
}

// Before the replay: the block file that tells our Maya block apart is one of the journaled files.
// A reinstall leaves the Maya block where it stands: its install half finds it current, or
// replaces it in place, so that the user's lines after it stay after it.
void undoIntegrations(const PluginTarget &target, UninstallFor purpose)
{
    const QString folder = target.destinationFolder();
    if (target.application == QLatin1String("maya")) {
        if (purpose != UninstallFor::Reinstall)
            hosts::removeMayaUserSetup(mayaBlockFile(target), folder);
    } else if (target.application == QLatin1String("houdini")) {
        const QString record = hosts::houdiniCreationRecord(folder);
        hosts::removeHoudiniEnv(folder, target.path + "/houdini.env", QFile::exists(record));
        platform::ConfinedFolder(folder).removeFile(QFileInfo(record).fileName());
    }
}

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
int uninstallTargets(const PluginTargetList &targets, UninstallFor purpose)
{
    int status = deploy::UninstallOk;
    for (const PluginTarget &target : targets) {
        const int result = uninstallTarget(target, purpose);
        if (result > deploy::UninstallOk)
            status = result;
    }
    return status;
}

} // namespace

int uninstallTarget(const PluginTarget &labelled, UninstallFor purpose)
{
    // Without a separator the argument names no folder, and nothing of it is undone.
    if (!labelled.destinationFolder().contains(QLatin1Char('/')))
        return deploy::uninstallPlugin(labelled.destinationFolder());
    const PluginTarget target = asDeployed(labelled);
    const QString folder = target.destinationFolder();

    // The plug-in stops being current before anything of it is undone, so that an uninstall
    // killed half-way leaves a plug-in that the next install deploys and ties in again.
    // The journal is read and the file removed in the folder opened once; closed before the
    // folder may go, which Windows refuses while it is held.
    {
        platform::ConfinedFolder confined(folder);
        if (deploy::journalLists(confined, folder + "/version.txt"))
            confined.removeFile(QStringLiteral("version.txt"));
    }
    undoIntegrations(target, purpose);
    // An empty sub-folder names the application folder itself (SketchUp's Plugins folder,
    // shared with other vendors): only the folders the deployment made or filled are ours there.
    const bool sharedFolder = target.subFolder.isEmpty();
    const QStringList journaledFolders = sharedFolder ? deploy::journaledSubFolders(folder) : QStringList();
    const int result = deploy::uninstallPlugin(folder);
    if (target.application == QLatin1String("rhino"))
        unregisterRhinoPlugin(target);
    if (sharedFolder)
        deploy::removeEmptySubFolders(folder, journaledFolders);
    else
        deploy::removeEmptyFolders(folder);
    return result;
}

int uninstallSinglePlugin(const QString &keyword, const QString &applicationFolder)
{
    return uninstallTargets(catalogue::pluginTargets(keyword, applicationFolder), UninstallFor::Removal);
}

int runUninstallPhase(const PluginTargetList &targets, UninstallFor purpose)
{
    return uninstallTargets(targets, purpose);
}

} // namespace driver
