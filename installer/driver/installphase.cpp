#include "installer/driver/installphase.h"

#include "client/clientfolder.h"
#include "installer/deploy/copyfolder.h"
#include "installer/driver/clientsettings.h"
#include "installer/driver/plugininstaller.h"
#include "installer/driver/postinstall.h"
#include "installer/driver/runstatus.h"
#include "installer/log/pluginlog.h"
#include "platform/fileinuse.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int UnreadableVersion = -1;

int installedVersion(const QString &destFolder)
{
    QFile file(destFolder + "/version.txt");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return UnreadableVersion;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    bool ok = false;
    const int version = stream.readLine().toInt(&ok, 10);
    return ok ? version : UnreadableVersion;
}

bool isCinema4D(const QString &application)
{
    return application == QLatin1String("c4d") || application == QLatin1String("c4d14")
        || application == QLatin1String("c4d21");
}

int installTarget(PluginInstaller &installer, const PluginTarget &target, bool onlyWriteConfig, bool forceReinstall,
                  int runStatus)
{
    if (!target.path.contains(QLatin1Char('/'))) {
        qDebug() << "nothing to copy for " << target.application;
        return runStatus;
    }
    const QString destFolder = target.destinationFolder();
    if (!QDir(destFolder).exists())
        QDir().mkpath(destFolder); // a failure shows in the steps that use the folder

    bool alreadyInstalled = false;
    if (!forceReinstall && installedVersion(destFolder) == target.version) {
        qDebug() << "version already installed: " << destFolder;
        alreadyInstalled = true;
    }
    // Until every step of the target has succeeded its version file stays away, so that a
    // failed or interrupted deployment is not current and the next run repairs it.
    bool complete = true;
    const int heldBefore = platform::heldFileCount();
    if (!alreadyInstalled && installer.copyFolder(target.sourceFolder, destFolder) > 0) {
        runStatus = runstatus::CopyFailed;
        writePluginError("Could not copy file to: \n" + destFolder);
        if (platform::heldFileCount() > heldBefore)
            writePluginError("A program holds plug-in files open: please close " + target.application
                             + " and run the installation again.");
        complete = false;
    }

    const QString configPath = destFolder + "/manager.cfg";
    if (installer.writeConfig(configPath, client::Version, isCinema4D(target.application)) > 0) {
        runStatus = runstatus::ConfigFailed;
        writePluginError("Could not write config file in: \n" + configPath);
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
        runStatus = runstatus::CopyFailed;
        writePluginError("Could not copy file to: \n" + destFolder);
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
    installer.readCpuType(cpuType);

    for (const PluginTarget &target : settings.targets())
        runStatus = installTarget(installer, target, onlyWriteConfig, forceReinstall, runStatus);

    installer.writeVersionFile(QCoreApplication::applicationDirPath(), client::Version);
    qDebug() << runStatus;
    return runStatus;
}
