#include "installer/driver/installphase.h"

#include "client/clientfolder.h"
#include "installer/deploy/copyfolder.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/cputypeprobe.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/postinstall.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/hoststep.h"
#include "installer/log/pluginlog.h"
#include "safefiles/fileinuse.h"

#include <QDebug>
#include <QDir>
#include <QTextStream>
#include <QVector>

#include <memory>

namespace driver {

namespace {

constexpr int UnreadableVersion = -1;

// Whether a target is current, and what its manager.cfg holds, as the install loop asks it,
// with the target's plug-in folder, opened once for every later step of the target.
// Looked at for every target while the CPU-type program runs; a look holds only while this run
// has changed nothing, so the loop uses the looks up to its first target that deployed or wrote
// its manager.cfg, and looks again after it. Nothing else a current target does (the Cinema 4D
// clean-up) touches a folder, a version file or a manager.cfg.
struct CurrentLook
{
    std::shared_ptr<deploy::PluginFolder> folder; // null for a target without an application folder
    int version = UnreadableVersion;
    ConfigLook config; // read only if the target is current: a deployment may change the file
};

// A forced reinstall reads no version. A target without an application folder is not looked at.
// A look again after a change keeps the folder the first look opened.
CurrentLook lookAt(const PluginTarget &target, bool readVersion, std::shared_ptr<deploy::PluginFolder> folder = {})
{
    CurrentLook look;
    if (!target.path.contains(QLatin1Char('/')))
        return look;
    if (folder) {
        look.folder = std::move(folder);
        look.folder->look(); // an earlier target of the run may have made it since
    } else {
        look.folder = std::make_shared<deploy::PluginFolder>(target);
    }
    if (look.folder->isRefused() || !readVersion)
        return look;
    // Our plug-in folder is never a link: a version.txt reached through one planted there is no
    // version, so the deployment puts a real folder in its place before manager.cfg is written.
    look.version = look.folder->installedVersion();
    // A target that is not current reads its manager.cfg again after its deployment.
    if (look.version == target.version)
        look.config = PluginInstaller::readConfig(*look.folder);
    return look;
}

// A target whose chain holds a link of another account: nothing of it is read or written, and
// it fails as its first step that would have used the folder.
int refuseTarget(const deploy::PluginFolder &folder, bool onlyWriteConfig)
{
    const QString destFolder = folder.path();
    qDebug() << "refusing a link of another account on the way to" << destFolder << ":" << folder.refusedLink();
    if (onlyWriteConfig) {
        pluginlog::writePluginError("Could not write config file in: \n" + folder.configPath());
        return RunConfigFailed;
    }
    pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
    return RunCopyFailed;
}

// changedNothing tells whether the target was current and its manager.cfg held its lines.
int installTarget(PluginInstaller &installer, const PluginTarget &target, bool onlyWriteConfig, bool forceReinstall,
                  int runStatus, const CurrentLook &look, bool &changedNothing)
{
    changedNothing = true;
    if (!target.path.contains(QLatin1Char('/'))) {
        qDebug() << "nothing to copy for " << target.application;
        return runStatus;
    }
    const QString destFolder = target.destinationFolder();
    // A keyword outside the catalogue names the application's own folder: its copy fails, and
    // nothing is made or written there.
    if (!target.inCatalogue()) {
        if (installer.copyFolder(target.sourceFolder, destFolder) > 0) {
            runStatus = RunCopyFailed;
            pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
        }
        return runStatus;
    }
    deploy::PluginFolder &folder = *look.folder;
    if (folder.isRefused()) {
        changedNothing = false;
        return refuseTarget(folder, onlyWriteConfig);
    }
    // A failure shows in the steps that use the folder; the system's reason is said here.
    if (!folder.make())
        qDebug() << "cannot make folder" << destFolder << folder.makeFailure();

    bool alreadyInstalled = false;
    if (!forceReinstall && look.version == target.version) {
        qDebug() << "version already installed: " << destFolder;
        alreadyInstalled = true;
    }
    changedNothing = alreadyInstalled;
    // Until every step of the target has succeeded its version file stays away, so that a
    // failed or interrupted deployment is not current and the next run repairs it.
    bool complete = true;
    const hosts::ApplicationSteps steps = hosts::stepsOf(target);
    const int heldBefore = safefiles::heldFileCount();
    if (!alreadyInstalled && installer.copyFolder(target.sourceFolder, folder, hosts::outsideFileOf(steps)) > 0) {
        runStatus = RunCopyFailed;
        pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
        if (safefiles::heldFileCount() > heldBefore)
            pluginlog::writePluginError("A program holds plug-in files open: please close " + target.application
                             + " and run the installation again.");
        complete = false;
    }

    const ConfigLook config = alreadyInstalled ? look.config : PluginInstaller::readConfig(folder);
    const ConfigWrite written = installer.writeConfig(folder, client::Version, target.isCinema4D, config);
    if (written != ConfigWrite::Unchanged)
        changedNothing = false;
    if (written == ConfigWrite::Failed) {
        runStatus = RunConfigFailed;
        pluginlog::writePluginError("Could not write config file in: \n" + folder.configPath());
        complete = false;
    }
    for (const hosts::ApplicationStep *step : steps)
        step->everyInstall(folder);
    if (alreadyInstalled)
        return runStatus;

    const ApplicationStepOutcome tiedIn = runApplicationSteps(steps, folder);
    if (tiedIn.runStatus > 0)
        runStatus = tiedIn.runStatus;
    complete = complete && tiedIn.complete;
    // A configuration refresh copied nothing, so it has no version to set.
    if (complete && !onlyWriteConfig && folder.markCurrent(target.sourceFolder) > 0) {
        runStatus = RunCopyFailed;
        pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
    }
    qDebug() << QString(target.application + " plugin installed in: ") << destFolder;
    return runStatus;
}

} // namespace

int runInstallPhase(const ClientSettings &settings, bool onlyWriteConfig, bool forceReinstall, int runStatus)
{
    // Started first, so that it runs while the targets are looked at (see bench/README.md).
    CpuTypeProbe cpuType;
    qDebug() << "!!!settings local: " << settings.localProjectsValue();
    PluginInstaller installer(client::applicationFolder(), settings.userName(),
                              settings.localProjectsFolder(), onlyWriteConfig, settings.copyTexFiles());
    const PluginTargetList &targets = settings.targets();
    // A forced reinstall asks no target whether it is current.
    QVector<CurrentLook> looks;
    if (!forceReinstall) {
        for (const PluginTarget &target : targets)
            looks.append(lookAt(target, true));
    }
    installer.readCpuType(cpuType);

    bool looksHold = !forceReinstall;
    for (int i = 0; i < targets.size(); ++i) {
        const CurrentLook look = looksHold ? looks.at(i)
                                           : lookAt(targets.at(i), !forceReinstall,
                                                    looks.isEmpty() ? nullptr : looks.at(i).folder);
        bool changedNothing = false;
        runStatus = installTarget(installer, targets.at(i), onlyWriteConfig, forceReinstall, runStatus, look, changedNothing);
        looksHold = looksHold && changedNothing;
    }

    installer.writeVersionFile(client::applicationFolder(), client::Version);
    qDebug() << runStatus;
    return runStatus;
}

} // namespace driver
