#include "installer/deploy/uninstall.h"

#include "installer/deploy/pluginuninstaller.h"

#include <QDebug>

namespace deploy {

UninstallResult uninstallPlugin(const QString &folder)
{
    // Without a separator the argument names no folder (a label cut from a bare word).
    if (!folder.contains('/')) {
        qDebug() << "nothing to uninstall for " << folder;
        return UninstallOk;
    }
    PluginUninstaller uninstaller(nullptr);
    const UninstallResult result = uninstaller.uninstall(folder);
    qDebug() << "uninstallPlugin " << int(result);
    return result;
}

UninstallResult uninstallPlugin(safefiles::ConfinedFolder &folder)
{
    PluginUninstaller uninstaller(nullptr);
    const UninstallResult result = uninstaller.uninstall(folder);
    qDebug() << "uninstallPlugin " << int(result);
    return result;
}

} // namespace deploy
