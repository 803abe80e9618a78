// Maya: the plug-in's block in the user's userSetup.py, and the shelf Maya makes for it.

#include "installer/deploy/journalappend.h"
#include "installer/hosts/hostresult.h"
#include "installer/hosts/hoststep.h"
#include "installer/hosts/mayauninstall.h"
#include "installer/hosts/mayausersetup.h"
#include "installer/hosts/outsidefiles.h"
#include "installer/log/pluginlog.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"

namespace hosts {

namespace {

using safefiles::ConfinedFolder;

class MayaStartUp : public ApplicationStep
{
public:
    deploy::OutsideFile outsideFile() const override { return mayaShelfPath; }

    TieIn tieIn(deploy::PluginFolder &folder) const override
    {
        if (mergeBlock(folder) == IntegrationOk)
            return TieIn::Done;
        pluginlog::writePluginError("Could not copy userSetup.py file to: " + folder.path());
        return TieIn::Failed;
    }

    // Before the replay: the block file that tells our block apart is one of the journaled files.
    // A reinstall leaves the block where it stands: its install half finds it current, or
    // replaces it in place, so that the user's lines after it stay after it.
    void untie(deploy::PluginFolder &folder, deploy::UninstallFor purpose) const override
    {
        if (purpose != deploy::UninstallFor::Removal)
            return;
        const QString path = folder.path();
        const QString &source = folder.target().sourceFolder;
        ConfinedFolder &plugin = folder.pluginFolder();
        const QString blockFile = QLatin1String(MayaBlockFile);
        const bool deployed = safefiles::entryKind(plugin, blockFile) != safefiles::EntryKind::Missing;
        const QString setupFile = deployed || source.isEmpty() ? path + '/' + blockFile : source + '/' + blockFile;
        removeMayaUserSetup(setupFile, MayaFolders{plugin, folder.startUpFolder(), path});
    }

private:
    static int mergeBlock(deploy::PluginFolder &folder)
    {
        if (!folder.inPlace())
            return IntegrationFailed;
        ConfinedFolder &plugin = folder.pluginFolder();
        // A block file made from its template is ours like the copied ones.
        const QString blockFile = QLatin1String(MayaBlockFile);
        if (safefiles::entryKind(plugin, blockFile) == safefiles::EntryKind::Missing)
            deploy::journalFile(plugin, folder.path() + '/' + blockFile);
        return copyMayaUserSetup(MayaFolders{plugin, folder.startUpFolder(), folder.path()});
    }
};

} // namespace

const ApplicationStep &mayaStartUpStep()
{
    static const MayaStartUp step;
    return step;
}

} // namespace hosts
