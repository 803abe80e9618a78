#include "installer/deploy/oldplugins.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/commandline.h"
#include "installer/driver/cputypeprobe.h"
#include "installer/driver/installphase.h"
#include "installer/driver/runstatus.h"
#include "installer/driver/uninstallphase.h"
#include "installer/log/pluginlog.h"
#include "platform/processarguments.h"

#include <QCoreApplication>
#include <QDebug>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const CommandLine commandLine = parseCommandLine(platform::processArguments(argc, argv));
    // A run that deploys starts the CPU-type program at once: it runs while the log is cleared
    // and the settings are read.
    std::unique_ptr<CpuTypeProbe> cpuType;
    if (commandLine.mode == RunMode::Install || commandLine.mode == RunMode::ConfigRefresh
        || commandLine.mode == RunMode::ForcedReinstall)
        cpuType = std::make_unique<CpuTypeProbe>();
    clearPluginLogFiles();
    qInstallMessageHandler(pluginLogHandler);

    switch (commandLine.mode) {
    case RunMode::LegacyRemoval:
        return runLegacyRemoval(commandLine.argument);
    case RunMode::SingleUninstall: {
        const PluginLabel label = splitPluginLabel(commandLine.argument);
        return uninstallSinglePlugin(label.keyword, label.applicationFolder);
    }
    case RunMode::ConfigRefresh:
        qDebug() << "only write config";
        break;
    case RunMode::ForcedReinstall:
        qDebug() << "forceReinstall";
        break;
    case RunMode::Install:
    case RunMode::UninstallAll:
        break;
    }

    const bool uninstallAll = commandLine.mode == RunMode::UninstallAll;
    const ClientSettings settings;
    int runStatus = runstatus::Success;
    const bool forceReinstall = commandLine.mode == RunMode::ForcedReinstall;
    if (uninstallAll || forceReinstall)
        runStatus = runUninstallPhase(settings.targets());
    if (uninstallAll)
        return runStatus;
    return runInstallPhase(settings, *cpuType, commandLine.mode == RunMode::ConfigRefresh, forceReinstall, runStatus);
}
