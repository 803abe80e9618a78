#pragma once

#include <QtPlugin>

class QObject;

// What Skiff needs from the client's PluginStarter library. The destructor takes the first
// virtual slot and pluginObject() the second; shipped plug-ins rely on that order.
class PluginStarterInterface
{
public:
    virtual ~PluginStarterInterface() = default;
    // The object that carries unloadPlugins(), loadAndConnectPlugins(),
    // readyForExitSignalToLoader(bool), appRefreshSignal() and exitSignal().
    virtual QObject *pluginObject() = 0;
};

#define PluginStarterInterface_iid "com.tolvan.Qt.Skiff.PluginStarterInterface"
Q_DECLARE_INTERFACE(PluginStarterInterface, PluginStarterInterface_iid)
