#pragma once

#include "launcher/pluginstarterinterface.h"

#include <QObject>
#include <QPointer>

class ClientWindow;

// The client's plug-in as Skiff hosts it: it shows that the client runs when Skiff is started
// again, and lets Skiff end plainly when asked to exit.
class PluginStarter : public QObject, public PluginStarterInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PluginStarterInterface_iid)
    Q_INTERFACES(PluginStarterInterface)

public:
    PluginStarter();

    QObject *pluginObject() override { return this; }

signals:
    void readyForExitSignalToLoader(bool restart);
    void appRefreshSignal();
    void exitSignal();

public slots:
    void unloadPlugins();
    void loadAndConnectPlugins();

private slots:
    void showClientWindow();
    void answerExit();
    void closeClientWindow();

private:
    QPointer<ClientWindow> window;
};
