// Revit: the add-in manifest in Revit's own folder, and the add-in beside our files.

#include "installer/deploy/journalappend.h"
#include "installer/hosts/hoststep.h"
#include "installer/hosts/outsidefiles.h"
#include "safefiles/confineddelete.h"

#include <QFileInfo>

namespace hosts {

namespace {

using safefiles::ConfinedFolder;

class RevitManifest : public ApplicationStep
{
public:
    // Revit reads add-in manifests from the application folder itself, not from our sub-folder;
    // a fresh deployment brings the manifest of its own version. The uninstall finds it in the
    // journal.
    TieIn tieIn(deploy::PluginFolder &folder) const override
    {
        const PluginTarget &target = folder.target();
        const QString destPath = folder.path();
        const QString manifest = revitManifestPath(destPath);
        const QString manifestName = QFileInfo(manifest).fileName();
        // Journaled like the copied files, so that the uninstall removes the manifest too.
        deploy::journalFile(folder.pluginFolder(), manifest);
        // The catalogue's Revit folder lies right below the application folder, which is held.
        const bool held = revitApplicationFolder(destPath) == target.path;
        ConfinedFolder byPath(held ? QString() : revitApplicationFolder(destPath), ConfinedFolder::FolderLink::Trusted);
        ConfinedFolder &applicationFolder = held ? folder.applicationFolder() : byPath;
        applicationFolder.removeFile(manifestName);
        applicationFolder.copyFileInto(target.sourceFolder + '/' + manifestName, manifestName);
        folder.pluginFolder().copyFileInto(target.sourceFolder + "/TolvanRevitUpload.dll",
                                           QStringLiteral("TolvanRevitUpload.dll"));
        return TieIn::Done;
    }
};

} // namespace

const ApplicationStep &revitManifestStep()
{
    static const RevitManifest step;
    return step;
}

} // namespace hosts
