#include "installer/deploy/oldplugins.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/commandline.h"
#include "installer/driver/cputypeprobe.h"
#include "installer/driver/installphase.h"
#include "installer/driver/runstatus.h"
#include "installer/driver/uninstallphase.h"
#include "installer/log/pluginlog.h"
#include "platform/processarguments.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDebug>

#include <memory>

int main(int argc, char *argv[])
{
    // Everything the installer reads and writes of its own lies beside it: a run that cannot
    // tell where that is (no /proc, and a start name that leads to no file) touches nothing,
    // least of all the same names in the root folder.
    if (platform::programFolder().isEmpty())
        return driver::RunCopyFailed;
    // The command line, the CPU-type program and the log need no application object: a run that
    // deploys starts that program first, so that it runs while the previous log is deleted, Qt
    // starts, the settings are read and the targets looked at. Neither reading the command line
    // nor starting the program logs anything, and every message from then on is in the log.
    const driver::CommandLine commandLine = driver::parseCommandLine(platform::processArguments(argc, argv));
    std::unique_ptr<CpuTypeProbe> cpuType;
    if (commandLine.mode == driver::RunMode::Install || commandLine.mode == driver::RunMode::ConfigRefresh
        || commandLine.mode == driver::RunMode::ForcedReinstall)
        cpuType = std::make_unique<CpuTypeProbe>();
    pluginlog::clearPluginLogFiles();
    qInstallMessageHandler(pluginlog::pluginLogHandler);
    QCoreApplication app(argc, argv);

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

    const bool uninstallAll = commandLine.mode == driver::RunMode::UninstallAll;
    const ClientSettings settings;
    int runStatus = driver::RunOk;
    const bool forceReinstall = commandLine.mode == driver::RunMode::ForcedReinstall;
    if (uninstallAll || forceReinstall)
        runStatus = driver::runUninstallPhase(settings.targets(), forceReinstall ? deploy::UninstallFor::Reinstall
                                                                                 : deploy::UninstallFor::Removal);
    if (uninstallAll)
        return runStatus;
    return driver::runInstallPhase(settings, *cpuType, commandLine.mode == driver::RunMode::ConfigRefresh, forceReinstall,
                                   runStatus);
}
