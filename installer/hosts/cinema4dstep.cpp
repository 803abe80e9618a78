// Cinema 4D: plug-in files of earlier plug-in versions go, in every install run.

#include "installer/hosts/hoststep.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"

#include <QDebug>

namespace hosts {

namespace {

using safefiles::ConfinedFolder;

// Plug-in files of earlier plug-in versions in Cinema 4D's own plugins folder.
const char *const OldCinema4DFiles[] = {
    "Farm.cdl",     "Farm.cdl64",   "Farm10.dylib", "Farm11.cdl",   "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl",   "Farm12.cdl64", "Farm12.dylib", "Farm15.cdl64", "Farm15.dylib", "Farm18.cdl64",
    "Farm18.dylib", "farm20.xdl64", "farm20.xlib",  "farm21.xdl64", "farm21.xlib",
};

// An old file that stays is said with the system's reason, taken before anything else runs.
void removeOldFile(ConfinedFolder &folder, const QString &name)
{
    if (folder.removeFile(name) != safefiles::ConfinedResult::Failed)
        return;
    const int error = platform::lastSystemError();
    const QString reason = error != 0 ? platform::systemErrorText(error) : QStringLiteral("refused");
    qDebug() << "could not remove old plugin file" << QString(folder.path() + "/" + name) << reason;
}

class Cinema4DCleanUp : public ApplicationStep
{
public:
    // Runs also when the plug-in is current. Our own folder is never a link; Cinema 4D's
    // plugins folder below the application folder is not followed.
    void everyInstall(deploy::PluginFolder &folder) const override
    {
        if (!folder.path().contains(QLatin1String("R21"))) {
            ConfinedFolder &pluginFolder = folder.pluginFolder();
            removeOldFile(pluginFolder, QStringLiteral("farm21.xlib"));
            removeOldFile(pluginFolder, QStringLiteral("farm21.xdl64"));
        }
        ConfinedFolder plugins(folder.applicationFolder(), QStringLiteral("plugins")); // opened once for every name
        for (const char *name : OldCinema4DFiles)
            removeOldFile(plugins, QLatin1String(name));
    }
};

} // namespace

const ApplicationStep &cinema4DCleanUpStep()
{
    static const Cinema4DCleanUp step;
    return step;
}

} // namespace hosts
