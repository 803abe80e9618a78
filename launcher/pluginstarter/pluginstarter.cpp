#include "launcher/pluginstarter/pluginstarter.h"

#include "launcher/pluginstarter/clientwindow.h"

#include <QCoreApplication>
#include <QDebug>

PluginStarter::PluginStarter()
{
    connect(this, SIGNAL(appRefreshSignal()), this, SLOT(showClientWindow()));
    connect(this, SIGNAL(exitSignal()), this, SLOT(answerExit()));
    // The plug-in object outlives the application object; its window must not.
    connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(closeClientWindow()));
}

void PluginStarter::unloadPlugins()
{
    qDebug() << "PluginStarter: unloadPlugins()";
}

void PluginStarter::loadAndConnectPlugins()
{
    qDebug() << "PluginStarter: loadAndConnectPlugins()";
}

void PluginStarter::showClientWindow()
{
    qDebug() << "PluginStarter: appRefreshSignal()";
    if (!window)
        window = new ClientWindow;
    window->refresh();
    qDebug() << "PluginStarter: showing" << window->text();
    // A minimised window stays out of sight however often it is raised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Nothing of the client needs to be saved here, so Skiff may end at once, without a restart.
void PluginStarter::answerExit()
{
    qDebug() << "PluginStarter: exitSignal()";
    emit readyForExitSignalToLoader(false);
}

void PluginStarter::closeClientWindow()
{
    delete window;
}
