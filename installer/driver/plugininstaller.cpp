#include "installer/driver/plugininstaller.h"

#include "installer/deploy/copyfolder.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/houdinienv.h"
#include "installer/hosts/mayausersetup.h"

#include <QDebug>
#include <QTextStream>

#include <utility>

namespace {

// The installer's own version number; it is only logged.
constexpr int InstallerVersion = 28;

} // namespace

PluginInstaller::PluginInstaller(QString applicationDir, QString userName, QString localProjectsFolder,
                                 bool onlyWriteConfig, bool copyTexFiles)
    : userName(std::move(userName))
    , applicationDir(std::move(applicationDir))
    , localProjectsFolder(std::move(localProjectsFolder))
    , onlyWriteConfig(onlyWriteConfig)
    , copyTexFiles(copyTexFiles)
{
    qDebug() << "version: " << InstallerVersion;
}

PluginInstaller::~PluginInstaller()
{
    // An outer copyFolder that ended through a failing sub-folder leaves the journal open.
    if (journal.isOpen())
        journal.close();
}

int PluginInstaller::copyFolder(QString source, QString dest, bool isRecursion)
{
    return deploy::copyFolder(journal, onlyWriteConfig, source, dest, isRecursion);
}

int PluginInstaller::copyMayaUserSetup(QString setupFile, QString destFolder)
{
    return hosts::copyMayaUserSetup(setupFile, destFolder);
}

int PluginInstaller::editHoudiniEnv(QString houdiniFolder, QString envFile)
{
    return hosts::editHoudiniEnv(houdiniFolder, envFile);
}

int PluginInstaller::writeVersionFile(QString folder, QString version)
{
    QFile file(folder + "/version.txt");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << QString("error writing version file: " + folder);
        return runstatus::ConfigFailed;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << version;
    stream.flush();
    file.close();
    return runstatus::Success;
}
