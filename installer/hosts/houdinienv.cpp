#include "installer/hosts/houdinienv.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/marker.h"
#include "installer/hosts/userfile.h"

#include <QDebug>
#include <QStringList>

namespace hosts {

namespace {

// A double quote would end the value and a line break would start a setting of its own.
bool isSafeInEnvLine(const QString &folder)
{
    return !folder.contains(QLatin1Char('"')) && !folder.contains(QLatin1Char('\n'))
        && !folder.contains(QLatin1Char('\r'));
}

int rewriteLine(const UserFile &envFile, const QStringList &lines, const QString &installedLine,
                const QString &envLine)
{
    QString text;
    for (QString line : lines)
        text += line.replace(installedLine, envLine) + QLatin1Char('\n');
    QString error;
    if (!envFile.replace(platformText(text), error)) {
        qDebug() << "Could not open target file" << error;
        return Failed;
    }
    return Success;
}

// The user's file byte for byte, then the marker block: what appending would give.
int appendBlock(const UserFile &envFile, const QString &envLine)
{
    const QString block = QLatin1Char('\n') + QLatin1String(Marker) + QLatin1Char('\n') + envLine + QLatin1Char('\n');
    QString error;
    return envFile.replace(envFile.bytes() + platformText(block), error) ? Success : Failed;
}

} // namespace

int editHoudiniEnv(const QString &houdiniFolder, const QString &envFile)
{
    if (!isSafeInEnvLine(houdiniFolder)) {
        qDebug() << "Refusing Houdini folder with a double quote or line break:" << houdiniFolder;
        return Failed;
    }
    const QString envLine = "HOUDINI_PATH = \"" + houdiniFolder + ";$HOUDINI_PATH\"";

    const UserFile file = UserFile::read(envFile);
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
            return Success; // current: the user's file is not touched
        return rewriteLine(file, lines, installedLine, envLine);
    }
    return appendBlock(file, envLine);
}

} // namespace hosts
