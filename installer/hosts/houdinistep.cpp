// Houdini: the HOUDINI_PATH line in the user's houdini.env.

#include "installer/hosts/hostresult.h"
#include "installer/hosts/hoststep.h"
#include "installer/hosts/houdinienv.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/log/pluginlog.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"

#include <QDebug>
#include <QFile>

namespace hosts {

namespace {

using safefiles::ConfinedFolder;

class HoudiniEnvironment : public ApplicationStep
{
public:
    TieIn tieIn(deploy::PluginFolder &folder) const override
    {
        if (editEnvironment(folder) == IntegrationOk)
            return TieIn::Done;
        // A failure changes no run status, but the user must know that Houdini will not find
        // the plug-in.
        pluginlog::writePluginError("Could not write houdini.env file: " + folder.target().path + "/houdini.env");
        return TieIn::Missing;
    }

    void untie(deploy::PluginFolder &folder, deploy::UninstallFor) const override
    {
        ConfinedFolder &plugin = folder.pluginFolder();
        const QString record = QLatin1String(HoudiniCreationRecord);
        const bool created = safefiles::entryKind(plugin, record) == safefiles::EntryKind::RegularFile;
        removeHoudiniEnv(folder.path(), folder.applicationFolder(), QLatin1String(HoudiniEnvFile), created);
        plugin.removeFile(record);
    }

private:
    static int editEnvironment(deploy::PluginFolder &folder)
    {
        if (!folder.inPlace())
            return IntegrationFailed;
        // Houdini is to search the deployed plug-in folder; houdini.env lies in the application folder.
        ConfinedFolder &application = folder.applicationFolder();
        const QString envFile = QLatin1String(HoudiniEnvFile);
        const bool existed = safefiles::entryKind(application, envFile) != safefiles::EntryKind::Missing;
        const int result = editHoudiniEnv(folder.path(), application, envFile);
        // The uninstall removes a houdini.env that it leaves empty only when this record says that
        // the integration created it.
        QFile record;
        if (result == IntegrationOk && !existed
            && !folder.pluginFolder().createFile(QLatin1String(HoudiniCreationRecord), record))
            qDebug() << "cannot record the creation of houdini.env in" << houdiniCreationRecord(folder.path());
        return result;
    }
};

} // namespace

const ApplicationStep &houdiniEnvironmentStep()
{
    static const HoudiniEnvironment step;
    return step;
}

} // namespace hosts
