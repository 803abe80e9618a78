#include "installer/driver/installphase.h"

#include "client/clientfolder.h"
#include "installer/deploy/copyfolder.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/postinstall.h"
#include "installer/driver/runstatus.h"
#include "installer/log/pluginlog.h"
#include "platform/fileinuse.h"
#include "platform/filereplace.h"
#include "platform/folderpath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTextStream>
#include <QVector>

namespace driver {

namespace {

constexpr int UnreadableVersion = -1;

// The number on version.txt's first line, read as a text stream reads it (UTF-8, a byte order
// mark skipped, CR LF as LF); only the first line is read.
int installedVersion(const QString &destFolder, bool &folderExists)
{
    QByteArray firstLine;
    const platform::FileStatus read = platform::readFirstLine(destFolder + "/version.txt", firstLine).status;
    folderExists = read != platform::FileStatus::Missing || QDir(destFolder).exists();
    if (read != platform::FileStatus::Done)
        return UnreadableVersion;
    QString line;
    platform::readAsText(firstLine, [&line](QTextStream &stream) { line = stream.readLine(); });
    bool ok = false;
    const int version = line.toInt(&ok, 10);
    return ok ? version : UnreadableVersion;
}

// Whether a target is current, and what its manager.cfg holds, as the install loop asks it.
// Looked at for every target while the CPU-type program runs; a look holds only while this run
// has changed nothing, so the loop uses the looks up to its first target that deployed or wrote
// its manager.cfg, and looks again after it. Nothing else a current target does (the Cinema 4D
// clean-up) touches a folder, a version file or a manager.cfg.
struct CurrentLook
{
    bool folderExists = false;
    int version = UnreadableVersion;
    ConfigLook config; // read only if the target is current: a deployment may change the file
};

// A forced reinstall reads no version. A target without an application folder is not looked at.
CurrentLook lookAt(const PluginTarget &target, bool readVersion)
{
    CurrentLook look;
    if (!target.path.contains(QLatin1Char('/')))
        return look;
    const QString destFolder = target.destinationFolder();
    if (!readVersion) {
        look.folderExists = QDir(destFolder).exists();
        return look;
    }
    // Our plug-in folder is never a link: a version.txt reached through one planted there is no
    // version, so the deployment puts a real folder in its place before manager.cfg is written.
    if (platform::entryKind(destFolder) == platform::EntryKind::Link) {
        look.folderExists = QDir(destFolder).exists();
        return look;
    }
    look.version = installedVersion(destFolder, look.folderExists);
    // A target that is not current reads its manager.cfg again after its deployment.
    if (look.version == target.version)
        look.config = PluginInstaller::readConfig(destFolder + "/manager.cfg");
    return look;
}

bool isCinema4D(const QString &application)
{
    return application == QLatin1String("c4d") || application == QLatin1String("c4d14")
        || application == QLatin1String("c4d21");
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
    // A failure shows in the steps that use the folder; the system's reason is said here.
    QString reason;
    if (!look.folderExists && !platform::makeFolderPath(destFolder, reason))
        qDebug() << "cannot make folder" << destFolder << reason;

    bool alreadyInstalled = false;
    if (!forceReinstall && look.version == target.version) {
        qDebug() << "version already installed: " << destFolder;
        alreadyInstalled = true;
    }
    changedNothing = alreadyInstalled;
    // Until every step of the target has succeeded its version file stays away, so that a
    // failed or interrupted deployment is not current and the next run repairs it.
    bool complete = true;
    const int heldBefore = platform::heldFileCount();
    if (!alreadyInstalled && installer.copyFolder(target.sourceFolder, destFolder) > 0) {
        runStatus = RunCopyFailed;
        pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
        if (platform::heldFileCount() > heldBefore)
            pluginlog::writePluginError("A program holds plug-in files open: please close " + target.application
                             + " and run the installation again.");
        complete = false;
    }

    const QString configPath = destFolder + "/manager.cfg";
    const ConfigLook config = alreadyInstalled ? look.config : PluginInstaller::readConfig(configPath);
    const ConfigWrite written = installer.writeConfig(configPath, client::Version, isCinema4D(target.application), config);
    if (written != ConfigWrite::Unchanged)
        changedNothing = false;
    if (written == ConfigWrite::Failed) {
        runStatus = RunConfigFailed;
        pluginlog::writePluginError("Could not write config file in: \n" + configPath);
        complete = false;
    }
    if (target.application == QLatin1String("c4d"))
        cinema4DCleanUp(target);
    if (alreadyInstalled)
        return runStatus;

    const ApplicationStepOutcome steps = runApplicationSteps(installer, target);
    if (steps.runStatus > 0)
        runStatus = steps.runStatus;
    complete = complete && steps.complete;
    // A configuration refresh copied nothing, so it has no version to set.
    if (complete && !onlyWriteConfig && deploy::deployVersionFile(target.sourceFolder, destFolder) > 0) {
        runStatus = RunCopyFailed;
        pluginlog::writePluginError("Could not copy file to: \n" + destFolder);
    }
    qDebug() << QString(target.application + " plugin installed in: ") << destFolder;
    return runStatus;
}

} // namespace

int runInstallPhase(const ClientSettings &settings, CpuTypeProbe &cpuType, bool onlyWriteConfig, bool forceReinstall,
                    int runStatus)
{
    qDebug() << "!!!settings local: " << settings.localProjectsValue();
    PluginInstaller installer(QCoreApplication::applicationDirPath(), settings.userName(),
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
        const CurrentLook look = looksHold ? looks.at(i) : lookAt(targets.at(i), !forceReinstall);
        bool changedNothing = false;
        runStatus = installTarget(installer, targets.at(i), onlyWriteConfig, forceReinstall, runStatus, look, changedNothing);
        looksHold = looksHold && changedNothing;
    }

    installer.writeVersionFile(QCoreApplication::applicationDirPath(), client::Version);
    qDebug() << runStatus;
    return runStatus;
}

} // namespace driver
