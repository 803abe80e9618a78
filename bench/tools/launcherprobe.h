#pragma once

#include "launcher/pluginstarterinterface.h"

#include <QObject>
#include <QString>

// The object the launcher wires its signals to. Every appRefreshSignal() appends one line
// "refresh <monotonic clock in ns>" to the file named by SKIFF_BENCH_PROBE_LOG; exitSignal()
// is answered at once with readyForExitSignalToLoader(false).
class ProbeObject : public QObject
{
    Q_OBJECT

public:
    ProbeObject();

public slots:
    void unloadPlugins() {}
    void loadAndConnectPlugins() {}

signals:
    void readyForExitSignalToLoader(bool restart);
    void appRefreshSignal();
    void exitSignal();

private slots:
    void noteRefresh();
    void answerExit();

private:
    void note(const char *what);

    QString m_logPath;
};

class LauncherProbe : public QObject, public PluginStarterInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PluginStarterInterface_iid)
    Q_INTERFACES(PluginStarterInterface)

public:
    QObject *pluginObject() override { return &m_object; }

private:
    ProbeObject m_object;
};
