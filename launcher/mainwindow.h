#pragma once

#include <QMainWindow>
#include <QString>

class PluginStarterInterface;
class QPluginLoader;

namespace Ui {
class MainWindow;
}

// The hidden host of the PluginStarter plug-in: loads it and wires the launcher's show-up and
// exit requests to it. The plug-in decides when Skiff ends.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

signals:
    void unloadPluginsSignal();
    void loadPluginsSignal();
    void appRefreshSignal();
    void exitApplicationSignal();

public slots:
    void pluginsUnloadedSlot();
    void readyForExitSlot();

private slots:
    void exitApplication(bool restart);
    void slotShowLoaderError();
    void slotCopyLoaderDetails();

private:
    void loadStarterPlugin();
    void hostWithoutPlugin();

    Ui::MainWindow *ui;
    QString pluginPath;
    // pluginPath made absolute, as given to the loader.
    QString pluginFile;
    QPluginLoader *pluginLoader = nullptr;
    PluginStarterInterface *pluginInterface = nullptr;
    // What the window about a missing plug-in says, as "Copy details" copies it.
    QString loaderDetails;
};
