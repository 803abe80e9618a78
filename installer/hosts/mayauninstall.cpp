#include "installer/hosts/mayauninstall.h"

#include "installer/hosts/blockremoval.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"

#include <QDebug>
#include <QFile>
#include <QString>

namespace hosts {

QList<QStringList> mayaBlockForms(const QStringList &blockLines, const QString &destFolder)
{
    const QString escapedDestFolder = escapedForPython(destFolder);
    QStringList firstIntegration;
    for (const QString &line : blockLines)
        firstIntegration.append(filledBlockText(line, escapedDestFolder));

    // The path update rewrites the path line that the scan remembers: the last one at or after
    // the first marker line.
    bool markerSeen = false;
    int pathLine = -1;
    for (int i = 0; i < firstIntegration.size(); ++i) {
        markerSeen = markerSeen || firstIntegration.at(i).contains(QLatin1String(Marker));
        if (markerSeen && firstIntegration.at(i).contains(QLatin1String(MayaPathCall)))
            pathLine = i;
    }
    QList<QStringList> forms = {firstIntegration};
    if (pathLine >= 0) {
        QStringList pathUpdate = firstIntegration;
        pathUpdate[pathLine] = mayaPathLine(escapedDestFolder);
        if (pathUpdate != firstIntegration)
            forms.append(pathUpdate);
    }
    return forms;
}

QByteArray withoutMayaBlock(const QByteArray &userBytes, const QStringList &blockLines, const QString &destFolder,
                            bool &removed)
{
    const BlockSpan block = findBlock(userBytes, mayaBlockForms(blockLines, destFolder));
    removed = block.start >= 0;
    if (!removed)
        return userBytes;
    return userBytes.left(block.start) + userBytes.mid(block.end);
}

namespace {

void removeBlock(const QString &setupFile, const QString &destFolder, const QString &userSetupFile,
                 bool createdByIntegration)
{
    QByteArray userBytes;
    QString error;
    if (!QFile::exists(userSetupFile))
        return;
    if (!readUserBytes(userSetupFile, userBytes, error)) {
        qDebug() << "could not read" << userSetupFile << error;
        return;
    }
    QStringList blockLines;
    if (!readUserLines(setupFile, blockLines) || blockLines.isEmpty()) {
        qDebug() << "no block file to recognise the plugin block by, userSetup.py left as it is:" << setupFile;
        return;
    }
    bool removed = false;
    const QByteArray restored = withoutMayaBlock(userBytes, blockLines, destFolder, removed);
    if (!removed) {
        qDebug() << "plugin block not found as installed, left in place:" << userSetupFile;
        return;
    }
    if (restored.isEmpty() && createdByIntegration) {
        if (removeUserFile(userSetupFile))
            qDebug() << "removed the file the integration created:" << userSetupFile;
        else
            qDebug() << "could not delete " << userSetupFile;
        return;
    }
    if (!replaceUserBytes(userSetupFile, restored, error)) {
        qDebug() << "could not remove the plugin block from" << userSetupFile << error;
        return;
    }
    qDebug() << "removed the plugin block from" << userSetupFile;
}

} // namespace

void removeMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    const QString userSetupFile = destFolder + "/../userSetup.py";
    const QString backupFile = destFolder + "/userSetup.py.tolvanbackup";
    // The first integration backs up the user's file when there is one, so without a backup
    // the integration made the file.
    const bool hadBackup = QFile::exists(backupFile);
    removeBlock(setupFile, destFolder, userSetupFile, !hadBackup);
    if (!hadBackup)
        return;

    QByteArray backup;
    QByteArray current;
    QString error;
    const bool readable = readUserBytes(backupFile, backup, error) && QFile::exists(userSetupFile)
        && readUserBytes(userSetupFile, current, error);
    if (!readable || backup != current) {
        qDebug() << "backup differs from the user's userSetup.py, kept:" << backupFile;
        return;
    }
    if (!removeUserFile(backupFile))
        qDebug() << "could not delete " << backupFile;
}

} // namespace hosts
