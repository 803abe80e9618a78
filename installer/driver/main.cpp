#include "installer/deploy/oldplugins.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/commandline.h"
#include "installer/driver/installphase.h"
#include "installer/driver/runstatus.h"
#include "installer/driver/uninstallphase.h"
#include "installer/log/pluginlog.h"
#include "platform/processarguments.h"

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    pluginlog::clearPluginLogFiles();
    qInstallMessageHandler(pluginlog::pluginLogHandler);

    const driver::CommandLine commandLine = driver::parseCommandLine(platform::processArguments(argc, argv));

    switch (commandLine.mode) {
    case driver::RunMode::LegacyRemoval:
        return deploy::runLegacyRemoval(commandLine.argument);
    case driver::RunMode::SingleUninstall: {
        const driver::PluginLabel label = driver::splitPluginLabel(commandLine.argument);
        return driver::uninstallSinglePlugin(label.keyword, label.applicationFolder);
    }
    case driver::RunMode::ConfigRefresh:
        qDebug() << "only write config";
        break;
    case driver::RunMode::ForcedReinstall:
        qDebug() << "forceReinstall";
        break;
    case driver::RunMode::Install:
    case driver::RunMode::UninstallAll:
        break;
    }

    const ClientSettings settings;
    int runStatus = driver::RunOk;
    const bool uninstallAll = commandLine.mode == driver::RunMode::UninstallAll;
    const bool forceReinstall = commandLine.mode == driver::RunMode::ForcedReinstall;
    if (uninstallAll || forceReinstall)
        runStatus = driver::runUninstallPhase(settings.targets());
    if (uninstallAll)
        return runStatus;
    return driver::runInstallPhase(settings, commandLine.mode == driver::RunMode::ConfigRefresh, forceReinstall, runStatus);
}
