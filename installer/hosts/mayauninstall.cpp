#include "installer/hosts/mayauninstall.h"

#include "installer/hosts/blockremoval.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"
#include "platform/confineddelete.h"

#include <QDebug>
#include <QFileInfo>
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

// userSetup.py without our block: the bytes on record when they stand there, otherwise (an
// install older than the record) the block file's lines as an integration wrote them.
QByteArray withoutOurBlock(const UserFile &userSetup, const QString &setupFile, const QString &destFolder,
                           bool &removed)
{
    removed = false;
    const UserFile record = UserFile::read(mayaBlockRecordFile(destFolder), platform::LinkRule::ReplaceLink);
    const QByteArray &bytes = userSetup.bytes();
    const int at = record.exists() && isMayaBlockRecord(record.bytes(), destFolder) ? bytes.indexOf(record.bytes()) : -1;
    if (at >= 0) {
        removed = true;
        return bytes.left(at) + bytes.mid(at + record.bytes().size());
    }
    // The block file is ours, in our folder: a link there is never followed.
    const QStringList blockLines = UserFile::read(setupFile, platform::LinkRule::ReplaceLink).lines();
    if (blockLines.isEmpty() && !record.exists()) {
        qDebug() << "no block file to recognise the plugin block by, userSetup.py left as it is:" << setupFile;
        return bytes;
    }
    return withoutMayaBlock(bytes, blockLines, destFolder, removed);
}

// False while our block still stands in the file because the file could not be replaced.
bool removeBlock(const QString &setupFile, const QString &destFolder, const UserFile &userSetup,
                 bool createdByIntegration)
{
    if (!userSetup.exists()) {
        if (!userSetup.readable())
            qDebug() << "could not read" << userSetup.path() << userSetup.errorString();
        return userSetup.readable();
    }
    bool removed = false;
    const QByteArray restored = withoutOurBlock(userSetup, setupFile, destFolder, removed);
    if (!removed) {
        qDebug() << "plugin block not found as installed, left in place:" << userSetup.path();
        return true;
    }
    if (restored.isEmpty() && createdByIntegration) {
        if (removeUserFile(userSetup.path())) {
            qDebug() << "removed the file the integration created:" << userSetup.path();
            return true;
        }
        qDebug() << "could not delete " << userSetup.path();
        return false;
    }
    QString error;
    if (!userSetup.replace(restored, error)) {
        qDebug() << "could not remove the plugin block from" << userSetup.path() << error;
        return false;
    }
    qDebug() << "removed the plugin block from" << userSetup.path();
    return true;
}

} // namespace

void removeMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    const QString userSetupFile = destFolder + "/../userSetup.py";
    const QString backupFile = destFolder + "/userSetup.py.tolvanbackup";
    // The first integration backs up the user's file when there is one, so without a backup
    // the integration made the file.
    const UserFile backup = UserFile::read(backupFile, platform::LinkRule::ReplaceLink);
    // The record goes with the block; it stays only while the block could not be taken out.
    if (removeBlock(setupFile, destFolder, UserFile::read(userSetupFile), !backup.exists()))
        platform::ConfinedFolder(destFolder).removeFile(QFileInfo(mayaBlockRecordFile(destFolder)).fileName());
    if (!backup.exists())
        return;

    const UserFile current = UserFile::read(userSetupFile);
    if (!current.exists() || backup.bytes() != current.bytes()) {
        qDebug() << "backup differs from the user's userSetup.py, kept:" << backupFile;
        return;
    }
    if (!removeUserFile(backupFile))
        qDebug() << "could not delete " << backupFile;
}

} // namespace hosts
