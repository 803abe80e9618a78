#pragma once

#include "launcher/pluginstarterinterface.h"

#include <QObject>

// A stand-in for PluginStarter in the launcher's tests. It appends every signal it receives to
// "starter-signals.txt" in the application folder, each line led by its process id, and answers
// an exit request with the flag in "starter-exit-answer.txt" ("true" asks for a restart;
// "never" leaves it unanswered).
class RecordingStarter : public QObject, public PluginStarterInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PluginStarterInterface_iid)
    Q_INTERFACES(PluginStarterInterface)

public:
    RecordingStarter();

    QObject *pluginObject() override { return this; }

signals:
    void readyForExitSignalToLoader(bool restart);
    void appRefreshSignal();
    void exitSignal();

public slots:
    void unloadPlugins();
    void loadAndConnectPlugins();

private slots:
    void recordRefresh();
    void recordExitAndAnswer();
};
