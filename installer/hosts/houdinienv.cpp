#include "installer/hosts/houdinienv.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"

#include <QByteArray>
#include <QDebug>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

namespace hosts {

namespace {

int rewriteLine(const QString &envFile, const QStringList &lines, const QString &installedLine,
                const QString &envLine)
{
    QSaveFile file(envFile);
    if (!openReplacement(file)) {
        qDebug() << "Could not open target file" << file.errorString();
        return Failed;
    }
    QTextStream stream;
    startText(file, stream);
    for (QString line : lines)
        stream << line.replace(installedLine, envLine) << Qt::endl;
    if (!file.commit()) {
        qDebug() << "Could not write target file" << file.errorString();
        return Failed;
    }
    return Success;
}

// The user's file byte for byte, then the marker block: what appending would give.
int appendBlock(const QString &envFile, const QString &envLine)
{
    QByteArray oldContent;
    QString error;
    if (!readUserBytes(envFile, oldContent, error))
        return Failed;
    QSaveFile file(envFile);
    if (!openReplacement(file))
        return Failed;
    file.write(oldContent);
    QTextStream stream;
    startText(file, stream);
    stream << Qt::endl << Marker << Qt::endl << envLine << Qt::endl;
    return file.commit() ? Success : Failed;
}

} // namespace

int editHoudiniEnv(const QString &houdiniFolder, const QString &envFile)
{
    if (!isSafeHoudiniFolder(houdiniFolder)) {
        if (houdiniFolder.contains(QLatin1Char(';')))
            qDebug() << "Refusing Houdini folder with a semicolon:" << houdiniFolder;
        else
            qDebug() << "Refusing Houdini folder with a double quote or line break:" << houdiniFolder;
        return Failed;
    }
    // An earlier install's line without "&" differs, so the rewrite below upgrades it.
    const QString envLine = houdiniEnvLine(houdiniFolder);

    QStringList lines;
    bool markerSeen = false;
    QString installedLine;
    if (readUserLines(envFile, lines)) {
        for (const QString &line : qAsConst(lines)) {
            const bool hasMarker = line.contains(QLatin1String(Marker));
            if (!markerSeen) {
                markerSeen = hasMarker;
            } else if (!hasMarker) { // the candidate, even when empty
                installedLine = line;
                break;
            }
        }
    }

    if (markerSeen && !installedLine.isEmpty()) {
        if (installedLine == envLine)
            return Success; // current: the user's file is not touched
        return rewriteLine(envFile, lines, installedLine, envLine);
    }
    return appendBlock(envFile, envLine);
}

} // namespace hosts
