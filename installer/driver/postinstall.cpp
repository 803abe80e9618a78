#include "installer/driver/postinstall.h"

#include "installer/deploy/journalappend.h"
#include "installer/deploy/journalentry.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/rhinoregistration.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/log/pluginlog.h"
#include "platform/confineddelete.h"
#include "platform/systemerror.h"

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

void installRhino(const PluginTarget &target)
{
    registerRhinoPlugin(target);
    // The deployment has normally placed both already; a copy never replaces them.
    ConfinedFolder destFolder(target.destinationFolder());
    destFolder.copyFileInto(target.sourceFolder + "/Tolvan.rhp", QStringLiteral("Tolvan.rhp"));
    destFolder.copyFileInto(target.sourceFolder + "/Tolvan_tb.rui", QStringLiteral("Tolvan_tb.rui"));
}

void installRevit(const PluginTarget &target)
{
    // Revit reads add-in manifests from the application folder itself, not from our sub-folder;
    // a fresh deployment brings the manifest of its own version. The application folder may be
    // a link the user made; nothing below it is followed.
    const QString destPath = target.destinationFolder();
    const QString manifest = deploy::revitManifestPath(destPath);
    const QString manifestName = QFileInfo(manifest).fileName();
    // Journaled like the copied files, so that the uninstall removes the manifest too.
    deploy::journalFile(destPath, manifest);
    ConfinedFolder applicationFolder(deploy::revitApplicationFolder(destPath), ConfinedFolder::FolderLink::Follow);
    applicationFolder.removeFile(manifestName);
    applicationFolder.copyFileInto(target.sourceFolder + '/' + manifestName, manifestName);
    ConfinedFolder(destPath).copyFileInto(target.sourceFolder + "/TolvanRevitUpload.dll",
                                          QStringLiteral("TolvanRevitUpload.dll"));
}

// The uninstall removes a houdini.env that it leaves empty only when this record says that the
// integration created it.
void recordHoudiniEnvCreated(const QString &destFolder)
{
    const QString record = hosts::houdiniCreationRecord(destFolder);
    QFile file;
    if (!ConfinedFolder(destFolder).createFile(QFileInfo(record).fileName(), file))
        qDebug() << "cannot record the creation of houdini.env in" << record;
}

} // namespace

void cinema4DCleanUp(const PluginTarget &target)
{
    // Our own folder is never a link; Cinema 4D's may be one the user made, its plugins
    // folder below it is not followed.
    using platform::ConfinedFolder;
    const QString destFolder = target.destinationFolder();
    if (!destFolder.contains(QLatin1String("R21"))) {
        ConfinedFolder pluginFolder(destFolder);
        removeOldFile(pluginFolder, QStringLiteral("farm21.xlib"));
        removeOldFile(pluginFolder, QStringLiteral("farm21.xdl64"));
    }
    ConfinedFolder application(target.path, ConfinedFolder::FolderLink::Follow);
    ConfinedFolder plugins(application, QStringLiteral("plugins")); // opened once for every name
    for (const char *name : OldCinema4DFiles)
        removeOldFile(plugins, QLatin1String(name));
}

ApplicationStepOutcome runApplicationSteps(PluginInstaller &installer, const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    const QString &application = target.application;
    if (application == QLatin1String("maya")) {
        // A block file made from its template is ours like the copied ones.
        const QString setupFile = destFolder + "/tolvan_userSetup.py";
        if (!QFile::exists(setupFile))
            deploy::journalFile(destFolder, setupFile);
        if (installer.copyMayaUserSetup(setupFile, destFolder) > 0) {
            pluginlog::writePluginError("Could not copy userSetup.py file to: " + destFolder);
            return {RunConfigFailed, false};
        }
    } else if (application == QLatin1String("rhino")) {
        installRhino(target);
    } else if (application == QLatin1String("revit")) {
        installRevit(target);
    } else if (application == QLatin1String("houdini")) {
        // Houdini is to search the deployed plug-in folder. A failure changes no run status,
        // but the user must know that Houdini will not find the plug-in.
        const QString envFile = target.path + "/houdini.env";
        const bool existed = QFile::exists(envFile);
        if (installer.editHoudiniEnv(destFolder, envFile) > 0) {
            pluginlog::writePluginError("Could not write houdini.env file: " + envFile);
            return {RunOk, false};
        }
        if (!existed)
            recordHoudiniEnvCreated(destFolder);
    }
    return {};
}

} // namespace driver
