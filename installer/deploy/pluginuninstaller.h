#pragma once

#include "installer/deploy/uninstall.h"

#include <QObject>

class QString;

namespace safefiles {
class ConfinedFolder;
}

// Replays the uninstall journal of one destination folder. Keeps no state between calls.
class PluginUninstaller : public QObject
{
    Q_OBJECT

public:
    explicit PluginUninstaller(QObject *parent = nullptr);

    // Deletes the files the folder's uninstall.ini lists, then the journal and manager.cfg.
    // Returns deploy::UninstallOk, or deploy::UninstallFileLeft when a listed file stayed.
    deploy::UninstallResult uninstall(const QString &folder);
    // The same in a folder held open; its path is the text the journal's entries begin with.
    deploy::UninstallResult uninstall(safefiles::ConfinedFolder &folder);
};
