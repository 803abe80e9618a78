#include "installer/driver/postinstall.h"

#include "installer/driver/plugininstaller.h"
#include "installer/driver/runstatus.h"
#include "installer/log/pluginlog.h"
#include "platform/confineddelete.h"
#include "platform/registry.h"

#include <QFile>

namespace {

// Plug-in files of earlier plug-in versions in Cinema 4D's own plugins folder.
const char *const OldCinema4DFiles[] = {
    "Farm.cdl",     "Farm.cdl64",   "Farm10.dylib", "Farm11.cdl",   "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl",   "Farm12.cdl64", "Farm12.dylib", "Farm15.cdl64", "Farm15.dylib", "Farm18.cdl64",
    "Farm18.dylib", "farm20.xdl64", "farm20.xlib",  "farm21.xdl64", "farm21.xlib",
};

const char RhinoPluginId[] = "5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";
const char RhinoMachineKey[] = "SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\";
const char RhinoUserKey[] = "Software\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\";

void registerRhinoPlugin(const QString &destFolder)
{
    using namespace platform;
    const RegistryStrings values = {{"Name", "Tolvan"}, {"FileName", destFolder + "/Tolvan.rhp"}};
    const QString machineKey = QLatin1String(RhinoMachineKey) + QLatin1String(RhinoPluginId);
    const QString userKey = QLatin1String(RhinoUserKey) + QLatin1String(RhinoPluginId);
    // The machine-wide writes need administrator rights and fail silently without them.
    setRegistryStrings(RegistryHive::LocalMachine, RegistryView::Process, machineKey, values);
    setRegistryStrings(RegistryHive::CurrentUser, RegistryView::Process, userKey, values);
    setRegistryStrings(RegistryHive::LocalMachine, RegistryView::Native64, machineKey, values);
}

void installRhino(const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    registerRhinoPlugin(destFolder);
    // The deployment has normally placed both already; QFile::copy never replaces them.
    QFile::copy(target.sourceFolder + "/Tolvan.rhp", destFolder + "/Tolvan.rhp");
    QFile::copy(target.sourceFolder + "/Tolvan_tb.rui", destFolder + "/Tolvan_tb.rui");
}

void installRevit(const PluginTarget &target)
{
    // Revit reads add-in manifests from the application folder itself, not from our sub-folder;
    // a fresh deployment brings the manifest of its own version.
    const QString manifest = target.path + "/TolvanRevitUpload.addin";
    QFile::remove(manifest);
    QFile::copy(target.sourceFolder + "/TolvanRevitUpload.addin", manifest);
    QFile::copy(target.sourceFolder + "/TolvanRevitUpload.dll", target.destinationFolder() + "/TolvanRevitUpload.dll");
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
        pluginFolder.removeFile(QStringLiteral("farm21.xlib"));
        pluginFolder.removeFile(QStringLiteral("farm21.xdl64"));
    }
    ConfinedFolder application(target.path, ConfinedFolder::FolderLink::Follow);
    for (const char *name : OldCinema4DFiles)
        application.removeFile(QLatin1String("plugins/") + QLatin1String(name));
}

int runApplicationSteps(PluginInstaller &installer, const PluginTarget &target)
{
    const QString destFolder = target.destinationFolder();
    const QString &application = target.application;
    if (application == QLatin1String("maya")) {
        if (installer.copyMayaUserSetup(destFolder + "/tolvan_userSetup.py", destFolder) > 0) {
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
        if (installer.editHoudiniEnv(destFolder, envFile) > 0)
            writePluginError("Could not write houdini.env file: " + envFile);
    }
    return runstatus::Success;
}
