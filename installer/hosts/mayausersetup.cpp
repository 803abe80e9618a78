#include "installer/hosts/mayausersetup.h"

#include "client/clientfolder.h"
#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/marker.h"
#include "installer/hosts/userfile.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"
#include "safefiles/filereplace.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace hosts {

const char MayaBlockFile[] = "tolvan_userSetup.py";
const char MayaBackupFile[] = "userSetup.py.tolvanbackup";
const char MayaStartUpFile[] = "userSetup.py";
const char MayaBlockRecordFile[] = "userSetup.py.tolvanblock";

namespace {

const char ShelfInit[] = "tolvanshelf.init()";
const char OldBlockEnd[] = "maya.utils.executeDeferred(\"searchTab()\")";

// What the scan of the user's userSetup.py found.
struct StartUpScan
{
    QStringList lines;
    bool markerSeen = false;
    QString installedLine;

    bool integrated() const { return markerSeen && !installedLine.isEmpty(); }
};

// The first "/"-separated part of destFolder that reads as a year from 2000 to 2100.
QString mayaYear(const QString &destFolder)
{
    const QStringList parts = destFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int value = part.toInt(nullptr, 10);
        if (value >= 2000 && value <= 2100)
            return part;
    }
    return QString();
}

// Our own files beside the plug-in (the block file, the backup): a link at their name is
// replaced by a real file, never followed.
bool writeBesidePlugin(safefiles::ConfinedFolder &folder, const QString &name, const QByteArray &content,
                       QFileDevice::Permissions permissions)
{
    safefiles::ReplaceRules rules;
    rules.links = safefiles::LinkRule::ReplaceLink;
    rules.useNewFilePermissions = true; // as a copy of the file they come from
    rules.newFilePermissions = permissions;
    return safefiles::replaceFile(folder, name, content, rules).ok();
}

// What the integration wrote goes on record beside the backup; a failure only costs a later
// upgrade its replacement in place.
void recordBlock(safefiles::ConfinedFolder &pluginFolder, const QByteArray &written)
{
    safefiles::ReplaceRules rules;
    rules.links = safefiles::LinkRule::ReplaceLink;
    rules.folderIsOurs = true;
    const QString name = QLatin1String(MayaBlockRecordFile);
    const safefiles::FileResult result = safefiles::replaceFile(pluginFolder, name, written, rules);
    if (!result.ok())
        qDebug() << "cannot record the plugin block in" << QString(pluginFolder.path() + '/' + name) << result.errorString;
}

// The block as a first integration appends it to userSetup.py.
QByteArray filledBlockBytes(const QStringList &blockLines, const QString &escapedDestFolder)
{
    QString text;
    for (const QString &line : blockLines)
        text += filledBlockText(line, escapedDestFolder) + QLatin1Char('\n');
    return platformText(text);
}

// A block that stands as the record says, or as it would be written now, is ours: it is left
// byte for byte when it is the one to write, and otherwise replaced where it stands, so the
// user's lines keep their places. False when neither stands in the file (no record, or the
// user changed the block); today's scan decides then.
bool updateRecordedBlock(const UserFile &userSetup, const MayaFolders &folders, const QByteArray &newBlock,
                         bool integrated, IntegrationResult &result)
{
    result = IntegrationOk;
    const QByteArray &bytes = userSetup.bytes();
    const RecordedBlock record = findRecordedBlock(bytes, folders);
    const int at = record.at;
    if (at >= 0 && record.bytes != newBlock) {
        QString error;
        if (!userSetup.replace(bytes.left(at) + newBlock + bytes.mid(at + record.bytes.size()), error)) {
            qDebug() << "Could not open target file" << error;
            result = IntegrationFailed;
            return true;
        }
        qDebug() << "plugin block replaced in place:" << userSetup.path();
        recordBlock(folders.pluginFolder, newBlock);
        return true;
    }
    if (at >= 0)
        return true; // current: the user's file is not touched
    if (bytes.contains(newBlock)) {
        // Installed without a record (or the record was not written): it is on record now.
        recordBlock(folders.pluginFolder, newBlock);
        return true;
    }
    if (record.exists && integrated)
        qDebug() << "plugin block changed since it was installed, left in place:" << userSetup.path();
    return false;
}

// A link, FIFO or device at the block file's name is not ours to read: the block comes anew.
bool blockFileExists(safefiles::ConfinedFolder &folder)
{
    const safefiles::EntryKind kind = safefiles::entryKind(folder, QLatin1String(MayaBlockFile));
    return kind == safefiles::EntryKind::RegularFile || kind == safefiles::EntryKind::Folder;
}

IntegrationResult createBlockFromTemplate(safefiles::ConfinedFolder &folder, const QString &destFolder)
{
    const QString setupFile = folder.path() + '/' + QLatin1String(MayaBlockFile);
    qDebug() << "tolvan_userSetup.py missing, creating from template.";
    const QString year = mayaYear(destFolder);
    if (year.isEmpty()) {
        qDebug() << "ERROR: Could not detect Maya year in destFolder:" << destFolder;
        return IntegrationFailed;
    }
    // The program's own payload: a working directory elsewhere must not supply the block.
    const QString templateFile = client::applicationFolder() + "/plugins/maya_ML3/maya" + year + '/'
        + QLatin1String(MayaBlockFile);
    qDebug() << "Template file path:" << templateFile;
    if (!QFile::exists(templateFile)) {
        qDebug() << "ERROR: Template file NOT FOUND:" << templateFile;
        return IntegrationFailed;
    }
    QFile source(templateFile);
    // Bounded as the user's start-up files are: the block goes into userSetup.py.
    const QByteArray content = source.open(QIODevice::ReadOnly) ? source.read(MaxUserFileSize + 1) : QByteArray();
    if (!source.isOpen() || source.error() != QFileDevice::NoError || content.size() > MaxUserFileSize
        || !writeBesidePlugin(folder, QLatin1String(MayaBlockFile), content, source.permissions())) {
        qDebug() << "ERROR: Could not copy template to:" << setupFile;
        return IntegrationFailed;
    }
    qDebug() << "Template copied to:" << setupFile;
    return IntegrationOk;
}

StartUpScan scanStartUpFile(const UserFile &userSetup)
{
    StartUpScan scan;
    scan.lines = userSetup.lines();
    for (const QString &line : qAsConst(scan.lines)) {
        if (!scan.markerSeen && line.contains(QLatin1String(Marker)))
            scan.markerSeen = true;
        if (scan.markerSeen && line.contains(QLatin1String(MayaPathCall)))
            scan.installedLine = line;
    }
    return scan;
}

IntegrationResult replaceOldBlock(const UserFile &userSetup, const QString &blockText, const QString &userText,
                                  const QString &escapedDestFolder)
{
    const QString block = filledBlockText(blockText, escapedDestFolder);
    const int start = userText.indexOf(QLatin1String(Marker));
    int end = userText.indexOf(QLatin1String(OldBlockEnd));
    if (end >= 0)
        end += int(qstrlen(OldBlockEnd));
    if (start < 0 || end < 0) {
        qDebug() << "old positions not found";
        return IntegrationFailed;
    }
    const QString text = userText.left(start) + "\r\n" + block + "\r\n" + userText.mid(end);
    QString error;
    if (!userSetup.replace(platformText(text), error)) {
        qDebug() << "Could not open target file2" << error;
        return IntegrationFailed;
    }
    return IntegrationOk;
}

IntegrationResult updatePathLine(const UserFile &userSetup, const StartUpScan &scan, const QString &escapedDestFolder)
{
    const QString newLine = "sys.path.append( importable_path(u'" + escapedDestFolder + "'))";
    if (scan.installedLine.contains(newLine))
        return IntegrationOk; // current: the user's file is not touched
    const QString writtenLine = mayaPathLine(escapedDestFolder);
    QString text;
    for (QString line : scan.lines)
        text += line.replace(scan.installedLine, writtenLine) + QLatin1Char('\n');
    QString error;
    if (!userSetup.replace(platformText(text), error)) {
        qDebug() << "Could not open target file" << error;
        return IntegrationFailed;
    }
    return IntegrationOk;
}

// The user's file as it was, byte for byte, followed by the filled block: what appending
// the block would give, but written beside the file and renamed over it. The block goes on
// record beside the backup when it is recordable.
IntegrationResult integrateFirstTime(const UserFile &block, const UserFile &userSetup,
                                     safefiles::ConfinedFolder &pluginFolder, bool recordable,
                                     const QString &escapedDestFolder)
{
    // Made once, from the file as it was read; a failed backup does not stop the integration.
    const QString backup = QLatin1String(MayaBackupFile);
    if (userSetup.exists() && safefiles::entryKind(pluginFolder, backup) != safefiles::EntryKind::RegularFile)
        writeBesidePlugin(pluginFolder, backup, userSetup.bytes(), userSetup.permissions());

    if (!block.exists()) {
        qDebug() << "1635 error " << block.path();
        qDebug() << "copyMayaUserSetup returning 1 (error opening setupFile)";
        return IntegrationFailed;
    }
    const QByteArray filled = filledBlockBytes(block.lines(), escapedDestFolder);
    if (!filled.isEmpty()) {
        QString error;
        if (!userSetup.readable() || !userSetup.replace(userSetup.bytes() + filled, error)) {
            qDebug() << "Could not open target file" << (userSetup.readable() ? error : userSetup.errorString());
            return IntegrationFailed;
        }
        if (recordable)
            recordBlock(pluginFolder, filled);
    }
    qDebug() << "copyMayaUserSetup returning 0 (success)";
    return IntegrationOk;
}

} // namespace

RecordedBlock findRecordedBlock(const QByteArray &userSetup, const MayaFolders &folders)
{
    const UserFile record =
        UserFile::read(folders.pluginFolder, QLatin1String(MayaBlockRecordFile), safefiles::LinkRule::ReplaceLink);
    RecordedBlock found;
    found.exists = record.exists();
    found.bytes = record.bytes();
    if (found.exists && isMayaBlockRecord(found.bytes, folders.destFolder))
        found.at = userSetup.indexOf(found.bytes);
    return found;
}

IntegrationResult copyMayaUserSetup(const MayaFolders &folders)
{
    safefiles::ConfinedFolder &pluginFolder = folders.pluginFolder;
    if (!blockFileExists(pluginFolder)) {
        const IntegrationResult created = createBlockFromTemplate(pluginFolder, folders.destFolder);
        if (created != IntegrationOk)
            return created;
    }
    const QString escapedDestFolder = escapedForPython(folders.destFolder);

    // Each file is read once; every later step works on what was read.
    const UserFile userSetup = UserFile::read(folders.startUpFolder, QLatin1String(MayaStartUpFile));
    const UserFile block = UserFile::read(pluginFolder, QLatin1String(MayaBlockFile), safefiles::LinkRule::ReplaceLink);
    const StartUpScan scan = scanStartUpFile(userSetup);
    const QByteArray newBlock = block.exists() ? filledBlockBytes(block.lines(), escapedDestFolder) : QByteArray();
    IntegrationResult result = IntegrationOk;
    // A block without the marker and its path line could never be told apart later: such a
    // block is merged as before, and never put on record.
    const bool recordable = isMayaBlockRecord(newBlock, folders.destFolder);
    if (userSetup.exists() && recordable && updateRecordedBlock(userSetup, folders, newBlock, scan.integrated(), result))
        return result;
    if (!scan.integrated())
        return integrateFirstTime(block, userSetup, pluginFolder, recordable, escapedDestFolder);

    const QString blockText = block.text();
    const QString userText = userSetup.text();
    if (blockText.contains(QLatin1String(ShelfInit)) && userText.contains(QLatin1String(OldBlockEnd)))
        return replaceOldBlock(userSetup, blockText, userText, escapedDestFolder);
    return updatePathLine(userSetup, scan, escapedDestFolder);
}

IntegrationResult copyMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    // The folders as a path names them, each opened once here. The block file's folder is
    // made for a block that comes from its template.
    using safefiles::ConfinedFolder;
    const QString blockFolder = QFileInfo(setupFile).path();
    if (!QFileInfo::exists(blockFolder) && !mayaYear(destFolder).isEmpty())
        QDir().mkpath(blockFolder);
    ConfinedFolder pluginFolder(blockFolder, ConfinedFolder::FolderLink::Follow);
    ConfinedFolder startUpFolder(destFolder + "/..", ConfinedFolder::FolderLink::Follow);
    return copyMayaUserSetup(MayaFolders{pluginFolder, startUpFolder, destFolder});
}

} // namespace hosts
