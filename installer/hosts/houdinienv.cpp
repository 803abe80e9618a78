#include "installer/hosts/houdinienv.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/marker.h"
#include "installer/hosts/userfile.h"
#include "safefiles/confineddelete.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace hosts {

const char HoudiniEnvFile[] = "houdini.env";

namespace {

IntegrationResult rewriteLine(const UserFile &envFile, const QStringList &lines, const QString &installedLine,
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
IntegrationResult appendBlock(const UserFile &envFile, const QString &envLine)
{
    const QString block = QLatin1Char('\n') + QLatin1String(Marker) + QLatin1Char('\n') + envLine + QLatin1Char('\n');
    QString error;
    return envFile.replace(envFile.bytes() + platformText(block), error) ? IntegrationOk : IntegrationFailed;
}

// Whether HOUDINI_PATH, as the given lines leave it, already holds Houdini's standard path
// ("&", directly or through $HOUDINI_PATH): Houdini's start-up breaks on a repeated one.
bool holdsStandardPath(const QStringList &lines)
{
    static const QRegularExpression entrySeparator(QStringLiteral("[;:]"));
    bool holds = false;
    for (const QString &line : lines) {
        const QString setting = line.trimmed();
        const int equals = setting.indexOf(QLatin1Char('='));
        if (setting.startsWith(QLatin1Char('#')) || equals < 0
            || setting.left(equals).trimmed() != QLatin1String("HOUDINI_PATH"))
            continue;
        QString value = setting.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        bool standard = false;
        bool extended = false;
        for (const QString &entry : value.split(entrySeparator)) {
            const QString name = entry.trimmed();
            standard = standard || name == QLatin1String("&");
            extended = extended || name == QLatin1String("$HOUDINI_PATH") || name == QLatin1String("${HOUDINI_PATH}");
        }
        holds = standard || (extended && holds);
    }
    return holds;
}

} // namespace

IntegrationResult editHoudiniEnv(const QString &houdiniFolder, const QString &envFile)
{
    // The file's folder may be a link the user made: it is opened once, as the path names it.
    const QFileInfo info(envFile);
    safefiles::ConfinedFolder folder(info.path(), safefiles::ConfinedFolder::FolderLink::Follow);
    return editHoudiniEnv(houdiniFolder, folder, info.fileName());
}

IntegrationResult editHoudiniEnv(const QString &houdiniFolder, safefiles::ConfinedFolder &envFolder, const QString &name)
{
    if (!isSafeHoudiniFolder(houdiniFolder)) {
        if (houdiniFolder.contains(QLatin1Char(';')))
            qDebug() << "Refusing Houdini folder with a semicolon:" << houdiniFolder;
        else
            qDebug() << "Refusing Houdini folder with a double quote or line break:" << houdiniFolder;
        return IntegrationFailed;
    }
    const UserFile file = UserFile::read(envFolder, name);
    const QStringList lines = file.lines();
    bool markerSeen = false;
    int installedIndex = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const bool hasMarker = lines.at(i).contains(QLatin1String(Marker));
        if (!markerSeen) {
            markerSeen = hasMarker;
        } else if (!hasMarker) { // the candidate, even when empty
            installedIndex = i;
            break;
        }
    }
    const QString installedLine = installedIndex < 0 ? QString() : lines.at(installedIndex);
    const bool integrated = markerSeen && !installedLine.isEmpty();

    // Our line extends the value the lines before it leave; where that holds "&" already, ours
    // goes without it. A line in the other form differs, so the rewrite below changes it.
    const QStringList linesBefore = integrated ? QStringList(lines.mid(0, installedIndex)) : lines;
    const QString envLine =
        holdsStandardPath(linesBefore) ? earlierHoudiniEnvLine(houdiniFolder) : houdiniEnvLine(houdiniFolder);
    if (integrated) {
        if (installedLine == envLine)
            return IntegrationOk; // current: the user's file is not touched
        return rewriteLine(file, lines, installedLine, envLine);
    }
    return appendBlock(file, envLine);
}

} // namespace hosts
