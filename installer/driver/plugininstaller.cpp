#include "installer/driver/plugininstaller.h"

#include "installer/deploy/copyfolder.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/driver/cputypeprobe.h"
#include "installer/driver/runstatus.h"
#include "installer/hosts/houdinienv.h"
#include "installer/hosts/mayausersetup.h"
#include "platform/platformnames.h"
#include "platform/textmode.h"
#include "safefiles/filereading.h"
#include "safefiles/filereplace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <utility>

namespace {

// The installer's own version number; it is only logged.
constexpr int InstallerVersion = 28;

constexpr int ConfigLineCount = 7;
// Far more than seven lines of names and paths: a larger manager.cfg is not ours and is replaced
// unread, so that a huge or sparse one planted there costs neither the memory nor the run.
constexpr qint64 MaxConfigSize = 1024 * 1024;
// The client's version.txt holds one version number; a larger file is rewritten unread.
constexpr qint64 MaxVersionFileSize = 64 * 1024;

QString toCinema4DForm(QString path, bool isCinema4D)
{
    return isCinema4D ? path.replace(QLatin1Char('/'), QLatin1Char('\\')) : path;
}

QStringList readConfigLines(const QByteArray &content)
{
    // Read as a file in text mode reads: CR LF and LF alike.
    QStringList lines;
    safefiles::readAsText(content, [&lines](QTextStream &stream) {
        for (int i = 0; i < ConfigLineCount; ++i)
            lines.append(stream.readLine()); // a missing line reads as empty
    });
    return lines;
}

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

deploy::CopyResult PluginInstaller::copyFolder(QString source, QString dest, deploy::MadeFolders madeFolders)
{
    if (onlyWriteConfig)
        return keepDeployment(source, dest);
    return deploy::copyFolder(source, dest, madeFolders);
}

deploy::CopyResult PluginInstaller::copyFolder(QString source, deploy::PluginFolder &folder, deploy::OutsideFile outsideFile)
{
    if (onlyWriteConfig)
        return keepDeployment(source, folder.path());
    return folder.deploy(source, outsideFile);
}

deploy::CopyResult PluginInstaller::keepDeployment(const QString &source, const QString &dest)
{
    deploy::logCopyFolderCall(source, dest);
    qDebug() << "only write config, do not copy files";
    return deploy::CopyOk;
}

hosts::IntegrationResult PluginInstaller::copyMayaUserSetup(QString setupFile, QString destFolder)
{
    return hosts::copyMayaUserSetup(setupFile, destFolder);
}

hosts::IntegrationResult PluginInstaller::editHoudiniEnv(QString houdiniFolder, QString envFile)
{
    return hosts::editHoudiniEnv(houdiniFolder, envFile);
}

driver::RunStatus PluginInstaller::writeVersionFile(QString folder, QString version)
{
    // A file that already holds this text stays as it is: writing it again would cost a
    // truncation and a write-back on every run, for the same bytes. It is still opened for
    // writing (without truncating), so that one that cannot be written is reported as before;
    // only as the existing file, so that one removed since its look is not made anew, empty.
    const QString path = folder + "/version.txt";
    QByteArray current;
    if (safefiles::readWholeFile(path, safefiles::LinkRule::ReplaceLink, current, nullptr, MaxVersionFileSize).ok()
        && current == version.toUtf8()) {
        QFile writable(path);
        if (writable.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return driver::RunOk;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << QString("error writing version file: " + folder);
        qDebug() << "cannot open" << path << "for writing:" << file.errorString();
        return driver::RunConfigFailed;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << version;
    stream.flush();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        qDebug() << "cannot write" << path << file.errorString();
    file.close();
    return driver::RunOk;
}

// manager.cfg and the CPU-type probe: what a deployed plug-in learns about the client.

void PluginInstaller::readCpuType(CpuTypeProbe &probe)
{
    cpuType = probe.output();
}

ConfigLook PluginInstaller::readConfig(const QString &filePath)
{
    // manager.cfg lies in our own folder: a link or FIFO there is never opened, only replaced.
    ConfigLook look;
    QByteArray content;
    look.readable = safefiles::readWholeFile(filePath, safefiles::LinkRule::ReplaceLink, content, nullptr, MaxConfigSize).ok();
    if (look.readable)
        look.lines = readConfigLines(content);
    return look;
}

ConfigLook PluginInstaller::readConfig(const deploy::PluginFolder &folder)
{
    ConfigLook look;
    QByteArray content;
    look.readable = folder.readConfig(content, MaxConfigSize).ok();
    if (look.readable)
        look.lines = readConfigLines(content);
    return look;
}

QStringList PluginInstaller::configLines(const QString &clientVersion, bool isCinema4D) const
{
    return {
        userName,
        toCinema4DForm(localProjectsFolder, isCinema4D),
        toCinema4DForm(applicationDir + "/" + platform::launcherFileName(), isCinema4D),
        clientVersion,
        QString::fromLatin1(cpuType.toBase64(QByteArray::Base64UrlEncoding)),
        QStringLiteral("1"),
        copyTexFiles ? QStringLiteral("1") : QStringLiteral("0"),
    };
}

bool PluginInstaller::configCurrent(const ConfigLook &look, const QStringList &expected)
{
    if (look.readable) {
        // Lines after the seventh are not compared.
        if (look.lines == expected) {
            qDebug() << "not necessary to write cfg";
            return true;
        }
    } else {
        qDebug() << "cannot read config file, create new";
    }
    qDebug() << "161 write cfg file...";
    return false;
}

namespace {

// A manager.cfg that could not be written is said with the system's reason.
ConfigWrite writtenOrSaid(const safefiles::FileResult &written, const QString &filePath)
{
    if (written.ok())
        return ConfigWrite::Written;
    qDebug() << "cannot write" << filePath << written.errorString;
    return ConfigWrite::Failed;
}

} // namespace

QByteArray PluginInstaller::configText(const QStringList &lines)
{
    return platform::withTextModeLineEnds(lines.join(QLatin1Char('\n')).toUtf8());
}

ConfigWrite PluginInstaller::writeConfig(const QString &filePath, const QString &clientVersion, bool isCinema4D,
                                         const ConfigLook &look)
{
    const QStringList expected = configLines(clientVersion, isCinema4D);
    if (configCurrent(look, expected))
        return ConfigWrite::Unchanged;
    // Written beside and renamed over, without a sync: a full disk or a kill never leaves half
    // a file, and a power cut costs at most this newest content, which the next run rewrites.
    safefiles::ReplaceRules rules;
    rules.links = safefiles::LinkRule::ReplaceLink;
    rules.inPlaceWhenFolderLocked = true; // a locked folder with a writable file still works
    rules.folderIsOurs = true; // the plug-in folder, looked at before the CPU-type program ended
    return writtenOrSaid(safefiles::replaceFile(filePath, configText(expected), rules), filePath);
}

ConfigWrite PluginInstaller::writeConfig(const deploy::PluginFolder &folder, const QString &clientVersion,
                                         bool isCinema4D, const ConfigLook &look)
{
    const QStringList expected = configLines(clientVersion, isCinema4D);
    if (configCurrent(look, expected))
        return ConfigWrite::Unchanged;
    return writtenOrSaid(folder.writeConfig(configText(expected)), folder.configPath());
}
