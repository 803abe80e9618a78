#pragma once

#include "installer/deploy/copyfolder.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/hostresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CpuTypeProbe;

namespace deploy {
class PluginFolder;
}

// What a manager.cfg held when it was read: its first lines, or that it could not be read.
struct ConfigLook
{
    bool readable = false;
    QStringList lines;
};

enum class ConfigWrite {
    Unchanged, // it already held what it should
    Written,
    Failed,
};

// The install phase's object: what every deployment step needs to know about the user and
// the client, and the steps themselves. One per install phase.
class PluginInstaller
{
public:
    PluginInstaller(QString applicationDir, QString userName, QString localProjectsFolder,
                    bool onlyWriteConfig, bool copyTexFiles);
    PluginInstaller(const PluginInstaller &) = delete;
    PluginInstaller &operator=(const PluginInstaller &) = delete;

    // The operations by path, and the same through the target's plug-in folder, which the
    // install loop uses: every file named from the folders it holds.
    deploy::CopyResult copyFolder(QString source, QString dest,
                                  deploy::MadeFolders madeFolders = deploy::MadeFolders::Unlisted);
    deploy::CopyResult copyFolder(QString source, deploy::PluginFolder &folder, deploy::OutsideFile outsideFile = nullptr);
    // Reads what the manager.cfg at filePath holds, for writeConfig. Needs no CPU type, so it
    // can be done while the CPU-type program runs.
    static ConfigLook readConfig(const QString &filePath);
    static ConfigLook readConfig(const deploy::PluginFolder &folder);
    // Writes the manager.cfg at filePath unless look, as read from it, already holds its lines.
    ConfigWrite writeConfig(const QString &filePath, const QString &clientVersion, bool isCinema4D, const ConfigLook &look);
    ConfigWrite writeConfig(const deploy::PluginFolder &folder, const QString &clientVersion, bool isCinema4D,
                            const ConfigLook &look);
    void readCpuType(CpuTypeProbe &probe);
    // The install loop ties plug-ins in through their held folders (hosts/); these take paths.
    hosts::IntegrationResult copyMayaUserSetup(QString setupFile, QString destFolder);
    hosts::IntegrationResult editHoudiniEnv(QString houdiniFolder, QString envFile);
    driver::RunStatus writeVersionFile(QString folder, QString version);

private:
    // A configuration refresh's copy: it says so and copies nothing; the journal stays as it is.
    static deploy::CopyResult keepDeployment(const QString &source, const QString &dest);
    // The seven lines manager.cfg is to hold, and whether look already holds them (logged).
    QStringList configLines(const QString &clientVersion, bool isCinema4D) const;
    static bool configCurrent(const ConfigLook &look, const QStringList &expected);
    static QByteArray configText(const QStringList &lines);

    QString userName;
    QString applicationDir;
    QString localProjectsFolder;
    bool onlyWriteConfig;
    QByteArray cpuType;
    bool copyTexFiles;
};
