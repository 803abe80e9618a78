#include "installer/driver/postinstall.h"

#include "installer/deploy/journalappend.h"
#include "installer/deploy/journalentry.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/rhinoregistration.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/log/pluginlog.h"

#include <QDebug>
#include <QFile>

namespace {

// Plug-in files of earlier plug-in versions in Cinema 4D's own plugins folder.
const char *const OldCinema4DFiles[] = {
    "Farm.cdl",     "Farm.cdl64",   "Farm10.dylib", "Farm11.cdl",   "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl",   "Farm12.cdl64", "Farm12.dylib", "Farm15.cdl64", "Farm15.dylib", "Farm18.cdl64",
    "Farm18.dylib", "farm20.xdl64", "farm20.xlib",  "farm21.xdl64", "farm21.xlib",
};

void installRhino(const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    rhino::registerPlugin(target);
    // The deployment has normally placed both already; QFile::copy never replaces them.
    QFile::copy(target.sourceFolder + "/Tolvan.rhp", destFolder + "/Tolvan.rhp");
    QFile::copy(target.sourceFolder + "/Tolvan_tb.rui", destFolder + "/Tolvan_tb.rui");
}

void installRevit(const PluginTarget &target)
{
    // Revit reads add-in manifests from the application folder itself, not from our sub-folder;
    // a fresh deployment brings the manifest of its own version.
    const QString manifest = deploy::revitManifestPath(target.destinationFolder());
    // Journaled like the copied files, so that the uninstall removes the manifest too.
    deploy::journalFile(target.destinationFolder(), manifest);
    QFile::remove(manifest);
    QFile::copy(target.sourceFolder + "/TolvanRevitUpload.addin", manifest);
    QFile::copy(target.sourceFolder + "/TolvanRevitUpload.dll", target.destinationFolder() + "/TolvanRevitUpload.dll");
}

// The uninstall removes a houdini.env that it leaves empty only when this record says that the
// integration created it.
void recordHoudiniEnvCreated(const QString &destFolder)
{
    QFile record(hosts::houdiniCreationRecord(destFolder));
    if (!record.open(QIODevice::WriteOnly))
        qDebug() << "cannot record the creation of houdini.env in" << record.fileName();
}

} // namespace

void cinema4DCleanUp(const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    if (!destFolder.contains(QLatin1String("R21"))) {
        QFile::remove(destFolder + "/farm21.xlib");
        QFile::remove(destFolder + "/farm21.xdl64");
    }
    const QString pluginsFolder = target.path + "/plugins/";
    for (const char *name : OldCinema4DFiles)
        QFile::remove(pluginsFolder + name);
}

int runApplicationSteps(PluginInstaller &installer, const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    const QString &application = target.application;
    if (application == QLatin1String("maya")) {
        // A block file made from its template is ours like the copied ones.
        const QString setupFile = destFolder + "/tolvan_userSetup.py";
        if (!QFile::exists(setupFile))
            deploy::journalFile(destFolder, setupFile);
        if (installer.copyMayaUserSetup(setupFile, destFolder) > 0) {
            writePluginError("Could not copy userSetup.py file to: " + destFolder);
            return runstatus::ConfigFailed;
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
        if (installer.editHoudiniEnv(destFolder, envFile) > 0)
            writePluginError("Could not write houdini.env file: " + envFile);
        else if (!existed)
            recordHoudiniEnvCreated(destFolder);
    }
    return runstatus::Success;
}
