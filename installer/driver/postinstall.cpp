#include "installer/driver/postinstall.h"

#include "installer/deploy/journalappend.h"
#include "installer/deploy/journalentry.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/rhinoregistration.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/log/pluginlog.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace driver {

namespace {

// Plug-in files of earlier plug-in versions in Cinema 4D's own plugins folder.
const char *const OldCinema4DFiles[] = {
    "Farm.cdl",     "Farm.cdl64",   "Farm10.dylib", "Farm11.cdl",   "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl",   "Farm12.cdl64", "Farm12.dylib", "Farm15.cdl64", "Farm15.dylib", "Farm18.cdl64",
    "Farm18.dylib", "farm20.xdl64", "farm20.xlib",  "farm21.xdl64", "farm21.xlib",
};

using platform::ConfinedFolder;

// An old file that stays is said with the system's reason, taken before anything else runs.
void removeOldFile(ConfinedFolder &folder, const QString &name)
{
    if (folder.removeFile(name) != platform::ConfinedResult::Failed)
        return;
    const int error = platform::lastSystemError();
    const QString reason = error != 0 ? platform::systemErrorText(error) : QStringLiteral("refused");
    qDebug() << "could not remove old plugin file" << QString(folder.path() + "/" + name) << reason;
}

void installRhino(deploy::PluginFolder &folder)
{
    const PluginTarget &target = folder.target();
    registerRhinoPlugin(target);
    // The deployment has normally placed both already; a copy never replaces them.
    ConfinedFolder &destFolder = folder.pluginFolder();
    destFolder.copyFileInto(target.sourceFolder + "/Tolvan.rhp", QStringLiteral("Tolvan.rhp"));
    destFolder.copyFileInto(target.sourceFolder + "/Tolvan_tb.rui", QStringLiteral("Tolvan_tb.rui"));
}

void installRevit(deploy::PluginFolder &folder)
{
    // Revit reads add-in manifests from the application folder itself, not from our sub-folder;
    // a fresh deployment brings the manifest of its own version.
    const PluginTarget &target = folder.target();
    const QString destPath = folder.path();
    const QString manifest = deploy::revitManifestPath(destPath);
    const QString manifestName = QFileInfo(manifest).fileName();
    // Journaled like the copied files, so that the uninstall removes the manifest too.
    deploy::journalFile(folder.pluginFolder(), manifest);
    // The catalogue's Revit folder lies right below the application folder, which is held.
    const bool held = deploy::revitApplicationFolder(destPath) == target.path;
    ConfinedFolder byPath(held ? QString() : deploy::revitApplicationFolder(destPath), ConfinedFolder::FolderLink::Trusted);
    ConfinedFolder &applicationFolder = held ? folder.applicationFolder() : byPath;
    applicationFolder.removeFile(manifestName);
    applicationFolder.copyFileInto(target.sourceFolder + '/' + manifestName, manifestName);
    folder.pluginFolder().copyFileInto(target.sourceFolder + "/TolvanRevitUpload.dll",
                                       QStringLiteral("TolvanRevitUpload.dll"));
}

} // namespace

void cinema4DCleanUp(deploy::PluginFolder &folder)
{
    // Our own folder is never a link; Cinema 4D's plugins folder below the application folder
    // is not followed.
    const QString destFolder = folder.path();
    if (!destFolder.contains(QLatin1String("R21"))) {
        ConfinedFolder &pluginFolder = folder.pluginFolder();
        removeOldFile(pluginFolder, QStringLiteral("farm21.xlib"));
        removeOldFile(pluginFolder, QStringLiteral("farm21.xdl64"));
    }
    ConfinedFolder plugins(folder.applicationFolder(), QStringLiteral("plugins")); // opened once for every name
    for (const char *name : OldCinema4DFiles)
        removeOldFile(plugins, QLatin1String(name));
}

ApplicationStepOutcome runApplicationSteps(PluginInstaller &installer, deploy::PluginFolder &folder)
{
    const QString destFolder = folder.path();
    const QString &application = folder.target().application;
    if (application == QLatin1String("maya")) {
        if (installer.copyMayaUserSetup(folder) > 0) {
            pluginlog::writePluginError("Could not copy userSetup.py file to: " + destFolder);
            return {RunConfigFailed, false};
        }
    } else if (application == QLatin1String("rhino")) {
        installRhino(folder);
    } else if (application == QLatin1String("revit")) {
        installRevit(folder);
    } else if (application == QLatin1String("houdini")) {
        // A failure changes no run status, but the user must know that Houdini will not find
        // the plug-in.
        if (installer.editHoudiniEnv(folder) > 0) {
            pluginlog::writePluginError("Could not write houdini.env file: " + folder.target().path + "/houdini.env");
            return {RunOk, false};
        }
    }
    return {};
}

} // namespace driver
