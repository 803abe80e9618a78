#include "installer/hosts/houdinienv.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/marker.h"
#include "installer/hosts/userfile.h"
#include "platform/confineddelete.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>

namespace hosts {

const char HoudiniEnvFile[] = "houdini.env";

namespace {

int rewriteLine(const UserFile &envFile, const QStringList &lines, const QString &installedLine,
                const QString &envLine)
{
    QString text;
    for (QString line : lines)
        text += line.replace(installedLine, envLine) + QLatin1Char('\n');
    QString error;
    if (!envFile.replace(platformText(text), error)) {
        qDebug() << "Could not open target file" << error;
        return IntegrationFailed;
    }
    return IntegrationOk;
}

// The user's file byte for byte, then the marker block: what appending would give.
int appendBlock(const UserFile &envFile, const QString &envLine)
{
    const QString block = QLatin1Char('\n') + QLatin1String(Marker) + QLatin1Char('\n') + envLine + QLatin1Char('\n');
    QString error;
    return envFile.replace(envFile.bytes() + platformText(block), error) ? IntegrationOk : IntegrationFailed;
}

} // namespace

int editHoudiniEnv(const QString &houdiniFolder, const QString &envFile)
{
    // The file's folder may be a link the user made: it is opened once, as the path names it.
    const QFileInfo info(envFile);
    platform::ConfinedFolder folder(info.path(), platform::ConfinedFolder::FolderLink::Follow);
    return editHoudiniEnv(houdiniFolder, folder, info.fileName());
}

int editHoudiniEnv(const QString &houdiniFolder, platform::ConfinedFolder &envFolder, const QString &name)
{
    if (!isSafeHoudiniFolder(houdiniFolder)) {
        if (houdiniFolder.contains(QLatin1Char(';')))
            qDebug() << "Refusing Houdini folder with a semicolon:" << houdiniFolder;
        else
            qDebug() << "Refusing Houdini folder with a double quote or line break:" << houdiniFolder;
        return IntegrationFailed;
    }
    // An earlier install's line without "&" differs, so the rewrite below upgrades it.
    const QString envLine = houdiniEnvLine(houdiniFolder);

    const UserFile file = UserFile::read(envFolder, name);
    const QStringList lines = file.lines();
    bool markerSeen = false;
    QString installedLine;
    for (const QString &line : lines) {
        const bool hasMarker = line.contains(QLatin1String(Marker));
        if (!markerSeen) {
            markerSeen = hasMarker;
        } else if (!hasMarker) { // the candidate, even when empty
            installedLine = line;
            break;
        }
    }

    if (markerSeen && !installedLine.isEmpty()) {
        if (installedLine == envLine)
            return IntegrationOk; // current: the user's file is not touched
        return rewriteLine(file, lines, installedLine, envLine);
    }
    return appendBlock(file, envLine);
}

} // namespace hosts
