#include "installer/driver/runstart.h"

#include "client/clientfolder.h"
#include "installer/driver/runstatus.h"
#include "installer/log/pluginlog.h"

#include <QDateTime>
#include <QDebug>

namespace driver {

namespace {

const char RunLockFileName[] = "pluginsetup.lock";

// The mode as the command line names it; "install" for the plain install.
const char *modeName(RunMode mode)
{
    switch (mode) {
    case RunMode::Install: return "install";
    case RunMode::ConfigRefresh: return "onlyWriteConfig";
    case RunMode::UninstallAll: return "uninstallAllPlugins";
    case RunMode::ForcedReinstall: return "reinstall";
    case RunMode::SingleUninstall: return "uninstallPlugin";
    case RunMode::LegacyRemoval: return "at2uninstall";
    }
    return "install";
}

// Local time with its offset from UTC, so that a collected log says when it ran wherever it is read.
QByteArray now()
{
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
}

} // namespace

QString runLockPath()
{
    return client::applicationFolder() + "/" + RunLockFileName;
}

void logRunStart(const CommandLine &commandLine, const RunLock &lock, RunLock::Outcome outcome)
{
    qDebug() << "pluginsetup run at" << now().constData() << "mode:" << modeName(commandLine.mode)
             << "client version:" << client::Version << "application folder:" << client::applicationFolder();
    if (outcome == RunLock::Outcome::Unavailable)
        qDebug() << "cannot lock" << lock.path() << lock.error() << "- other runs in this folder are not kept apart";
    else if (lock.waitedMs() > 0)
        qDebug() << "waited for the run before this one in this folder, ms:" << lock.waitedMs();
}

RunStatus endBehindBusyRun(const CommandLine &commandLine, const RunLock &lock)
{
    // Clearing the log or working now would mix this run into the one that holds the folder.
    pluginlog::installPluginLog();
    qDebug() << "pluginsetup run at" << now().constData() << "mode:" << modeName(commandLine.mode)
             << "gave up after" << lock.waitedMs() / 1000 << "s waiting for the run that holds" << lock.path()
             << "- it ended without changes, status" << int(RunFolderBusy);
    return RunFolderBusy;
}

} // namespace driver
