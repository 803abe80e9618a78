#pragma once

#include <QByteArray>
#include <QString>

class CpuTypeProbe;

// The install phase's object: what every deployment step needs to know about the user and
// the client, and the steps themselves. One per install phase.
class PluginInstaller
{
public:
    PluginInstaller(QString applicationDir, QString userName, QString localProjectsFolder,
                    bool onlyWriteConfig, bool copyTexFiles);
    PluginInstaller(const PluginInstaller &) = delete;
    PluginInstaller &operator=(const PluginInstaller &) = delete;

    int copyFolder(QString source, QString dest);
    int writeConfig(QString filePath, QString clientVersion, bool isCinema4D);
    void readCpuType(CpuTypeProbe &probe);
    int copyMayaUserSetup(QString setupFile, QString destFolder);
    int editHoudiniEnv(QString houdiniFolder, QString envFile);
    int writeVersionFile(QString folder, QString version);

private:
    QString userName;
    QString applicationDir;
    QString localProjectsFolder;
    bool onlyWriteConfig;
    QByteArray cpuType;
    bool copyTexFiles;
};
