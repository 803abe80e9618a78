#include "installer/hosts/mayausersetup.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/marker.h"
#include "installer/hosts/userfile.h"
#include "platform/filereplace.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace hosts {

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
bool writeBesidePlugin(const QString &file, const QByteArray &content, QFileDevice::Permissions permissions)
{
    platform::ReplaceRules rules;
    rules.links = platform::LinkRule::ReplaceLink;
    rules.useNewFilePermissions = true; // as a copy of the file they come from
    rules.newFilePermissions = permissions;
    return platform::replaceFile(file, content, rules).ok();
}

// What the integration wrote goes on record beside the backup; a failure only costs a later
// upgrade its replacement in place.
void recordBlock(const QString &recordFile, const QByteArray &written)
{
    platform::ReplaceRules rules;
    rules.links = platform::LinkRule::ReplaceLink;
    rules.folderIsOurs = true;
    const platform::FileResult result = platform::replaceFile(recordFile, written, rules);
    if (!result.ok())
        qDebug() << "cannot record the plugin block in" << recordFile << result.errorString;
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
bool updateRecordedBlock(const UserFile &userSetup, const QString &destFolder, const QByteArray &newBlock,
                         bool integrated, int &result)
{
    result = IntegrationOk;
    const QString recordFile = mayaBlockRecordFile(destFolder);
    const UserFile record = UserFile::read(recordFile, platform::LinkRule::ReplaceLink);
    const QByteArray &bytes = userSetup.bytes();
    const int at = record.exists() && isMayaBlockRecord(record.bytes(), destFolder) ? bytes.indexOf(record.bytes()) : -1;
    if (at >= 0 && record.bytes() != newBlock) {
        QString error;
        if (!userSetup.replace(bytes.left(at) + newBlock + bytes.mid(at + record.bytes().size()), error)) {
            qDebug() << "Could not open target file" << error;
            result = IntegrationFailed;
            return true;
        }
        qDebug() << "plugin block replaced in place:" << userSetup.path();
        recordBlock(recordFile, newBlock);
        return true;
    }
    if (at >= 0)
        return true; // current: the user's file is not touched
    if (bytes.contains(newBlock)) {
        // Installed without a record (or the record was not written): it is on record now.
        recordBlock(recordFile, newBlock);
        return true;
    }
    if (record.exists() && integrated)
        qDebug() << "plugin block changed since it was installed, left in place:" << userSetup.path();
    return false;
}

// A link, FIFO or device at the block file's name is not ours to read: the block comes anew.
bool blockFileExists(const QString &setupFile)
{
    const platform::EntryKind kind = platform::entryKind(setupFile);
    return kind == platform::EntryKind::RegularFile || kind == platform::EntryKind::Folder;
}

int createBlockFromTemplate(const QString &setupFile, const QString &destFolder)
{
    qDebug() << "tolvan_userSetup.py missing, creating from template.";
    const QString year = mayaYear(destFolder);
    if (year.isEmpty()) {
        qDebug() << "ERROR: Could not detect Maya year in destFolder:" << destFolder;
        return IntegrationFailed;
    }
    // The program's own payload: a working directory elsewhere must not supply the block.
    const QString templateFile = QCoreApplication::applicationDirPath() + "/plugins/maya_ML3/maya" + year
        + "/tolvan_userSetup.py";
    qDebug() << "Template file path:" << templateFile;
    if (!QFile::exists(templateFile)) {
        qDebug() << "ERROR: Template file NOT FOUND:" << templateFile;
        return IntegrationFailed;
    }
    QDir().mkpath(QFileInfo(setupFile).path());
    QFile source(templateFile);
    const QByteArray content = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    if (!source.isOpen() || source.error() != QFileDevice::NoError
        || !writeBesidePlugin(setupFile, content, source.permissions())) {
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

int replaceOldBlock(const UserFile &userSetup, const QString &blockText, const QString &userText,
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

int updatePathLine(const UserFile &userSetup, const StartUpScan &scan, const QString &escapedDestFolder)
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
// record in recordFile, unless that is empty.
int integrateFirstTime(const UserFile &block, const UserFile &userSetup, const QString &backupFile,
                       const QString &recordFile, const QString &escapedDestFolder)
{
    // Made once, from the file as it was read; a failed backup does not stop the integration.
    if (userSetup.exists() && platform::entryKind(backupFile) != platform::EntryKind::RegularFile)
        writeBesidePlugin(backupFile, userSetup.bytes(), userSetup.permissions());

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
        if (!recordFile.isEmpty())
            recordBlock(recordFile, filled);
    }
    qDebug() << "copyMayaUserSetup returning 0 (success)";
    return IntegrationOk;
}

} // namespace

int copyMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    if (!blockFileExists(setupFile)) {
        const int created = createBlockFromTemplate(setupFile, destFolder);
        if (created != IntegrationOk)
            return created;
    }

    const QString userSetupFile = destFolder + "/../userSetup.py";
    const QString backupFile = destFolder + "/userSetup.py.tolvanbackup";
    const QString escapedDestFolder = escapedForPython(destFolder);

    // Each file is read once; every later step works on what was read.
    const UserFile userSetup = UserFile::read(userSetupFile);
    const UserFile block = UserFile::read(setupFile, platform::LinkRule::ReplaceLink);
    const StartUpScan scan = scanStartUpFile(userSetup);
    const QString recordFile = mayaBlockRecordFile(destFolder);
    const QByteArray newBlock = block.exists() ? filledBlockBytes(block.lines(), escapedDestFolder) : QByteArray();
    int result = IntegrationOk;
    // A block without the marker and its path line could never be told apart later: such a
    // block is merged as before, and never put on record.
    const bool recordable = isMayaBlockRecord(newBlock, destFolder);
    if (userSetup.exists() && recordable
        && updateRecordedBlock(userSetup, destFolder, newBlock, scan.integrated(), result))
        return result;
    if (!scan.integrated())
        return integrateFirstTime(block, userSetup, backupFile, recordable ? recordFile : QString(), escapedDestFolder);

    const QString blockText = block.text();
    const QString userText = userSetup.text();
    if (blockText.contains(QLatin1String(ShelfInit)) && userText.contains(QLatin1String(OldBlockEnd)))
        return replaceOldBlock(userSetup, blockText, userText, escapedDestFolder);
    return updatePathLine(userSetup, scan, escapedDestFolder);
}

} // namespace hosts
