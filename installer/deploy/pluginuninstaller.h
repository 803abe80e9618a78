#pragma once

#include <QObject>

class QString;

// Replays the uninstall journal of one destination folder. Keeps no state between calls.
class PluginUninstaller : public QObject
{
    Q_OBJECT

public:
    explicit PluginUninstaller(QObject *parent = nullptr);

    // Deletes the files the folder's uninstall.ini lists, then the journal and manager.cfg.
    // Returns deploy::UninstallOk, or deploy::UninstallFileLeft when a listed file stayed.
    int uninstall(const QString &folder);
};
