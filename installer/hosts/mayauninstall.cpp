#include "installer/hosts/mayauninstall.h"

#include "installer/hosts/blockremoval.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/mayausersetup.h"
#include "installer/hosts/userfile.h"
#include "safefiles/confineddelete.h"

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

// The block file that the integration merged: the deployed one in the plug-in folder, named
// from it, or another (the shipped one), ours too. A link at it is never followed.
QStringList blockLinesOf(const QString &setupFile, const MayaFolders &folders)
{
    const QString deployed = folders.pluginFolder.path() + '/' + QLatin1String(MayaBlockFile);
    if (setupFile == deployed)
        return UserFile::read(folders.pluginFolder, QLatin1String(MayaBlockFile), safefiles::LinkRule::ReplaceLink).lines();
    return UserFile::read(setupFile, safefiles::LinkRule::ReplaceLink).lines();
}

// userSetup.py without our block: the bytes on record when they stand there, otherwise (an
// install older than the record) the block file's lines as an integration wrote them.
QByteArray withoutOurBlock(const UserFile &userSetup, const QString &setupFile, const MayaFolders &folders,
                           bool &removed)
{
    removed = false;
    const QByteArray &bytes = userSetup.bytes();
    const RecordedBlock record = findRecordedBlock(bytes, folders);
    if (record.at >= 0) {
        removed = true;
        return bytes.left(record.at) + bytes.mid(record.at + record.bytes.size());
    }
    // The block file is ours, in our folder: a link there is never followed.
    const QStringList blockLines = blockLinesOf(setupFile, folders);
    if (blockLines.isEmpty() && !record.exists) {
        qDebug() << "no block file to recognise the plugin block by, userSetup.py left as it is:" << setupFile;
        return bytes;
    }
    return withoutMayaBlock(bytes, blockLines, folders.destFolder, removed);
}

// False while our block still stands in the file because the file could not be replaced.
bool removeBlock(const QString &setupFile, const MayaFolders &folders, const UserFile &userSetup,
                 bool createdByIntegration)
{
    if (!userSetup.exists()) {
        if (!userSetup.readable())
            qDebug() << "could not read" << userSetup.path() << userSetup.errorString();
        return userSetup.readable();
    }
    bool removed = false;
    const QByteArray restored = withoutOurBlock(userSetup, setupFile, folders, removed);
    if (!removed) {
        qDebug() << "plugin block not found as installed, left in place:" << userSetup.path();
        return true;
    }
    if (restored.isEmpty() && createdByIntegration) {
        if (userSetup.remove()) {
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

void removeMayaUserSetup(const QString &setupFile, const MayaFolders &folders)
{
    // The first integration backs up the user's file when there is one, so without a backup
    // the integration made the file. A backup that is there but cannot be read (one too large
    // to be a copy of the user's file) tells nothing of that: the file is kept, only our block goes.
    const QString backupName = QLatin1String(MayaBackupFile);
    const QString startUpName = QLatin1String(MayaStartUpFile);
    const UserFile backup = UserFile::read(folders.pluginFolder, backupName, safefiles::LinkRule::ReplaceLink);
    const bool noBackup = backup.readable() && !backup.exists();
    if (!backup.readable())
        qDebug() << "could not read" << backup.path() << backup.errorString();
    // The record goes with the block; it stays only while the block could not be taken out.
    if (removeBlock(setupFile, folders, UserFile::read(folders.startUpFolder, startUpName), noBackup))
        folders.pluginFolder.removeFile(QLatin1String(MayaBlockRecordFile));
    if (!backup.exists())
        return;

    const UserFile current = UserFile::read(folders.startUpFolder, startUpName);
    if (!current.exists() || backup.bytes() != current.bytes()) {
        qDebug() << "backup differs from the user's userSetup.py, kept:" << backup.path();
        return;
    }
    if (!backup.remove())
        qDebug() << "could not delete " << backup.path();
}

void removeMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    using safefiles::ConfinedFolder;
    ConfinedFolder pluginFolder(destFolder, ConfinedFolder::FolderLink::Follow);
    ConfinedFolder startUpFolder(destFolder + "/..", ConfinedFolder::FolderLink::Follow);
    removeMayaUserSetup(setupFile, MayaFolders{pluginFolder, startUpFolder, destFolder});
}

} // namespace hosts
