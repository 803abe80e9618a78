#include "client/clientfolder.h"
#include "installer/deploy/oldplugins.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/commandline.h"
#include "installer/driver/installphase.h"
#include "installer/driver/runstart.h"
#include "installer/driver/runstatus.h"
#include "installer/driver/uninstallphase.h"
#include "installer/log/pluginlog.h"
#include "platform/processarguments.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScopeGuard>

int main(int argc, char *argv[])
{
    // Everything the installer reads and writes of its own lies beside it: a run that cannot
    // tell where that is (no /proc, and a start name that leads to no file) touches nothing,
    // least of all the same names in the root folder.
    if (client::applicationFolder().isEmpty())
        return driver::RunCopyFailed;
    // The command line, the run lock and the log need no application object, and none of them
    // logs anything before the log is cleared: every message from then on is in the log.
    const driver::CommandLine commandLine = driver::parseCommandLine(platform::processArguments(argc, argv));
    // One run at a time in the application folder, from before its log is cleared to its end:
    // two runs (a log-on script and the client) would mix their logs and trip over each other's
    // files. The kernel ends the lock with the process.
    driver::RunLock runLock(driver::runLockPath());
    const driver::RunLock::Outcome locked = runLock.lock(driver::RunLockTimeoutMs);
    if (locked == driver::RunLock::Outcome::TimedOut)
        return driver::endBehindBusyRun(commandLine, runLock);
    // Ends before the lock does, however main returns: the next run clears this log at once.
    const auto closeLogFirst = qScopeGuard([] { pluginlog::closePluginLog(); });
    pluginlog::clearPluginLogFiles();
    pluginlog::installPluginLog();
    QCoreApplication app(argc, argv);
    driver::logRunStart(commandLine, runLock, locked);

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
    return driver::runInstallPhase(settings, commandLine.mode == driver::RunMode::ConfigRefresh, forceReinstall,
                                   runStatus);
}
