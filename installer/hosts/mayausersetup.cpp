#include "installer/hosts/mayausersetup.h"

#include "installer/hosts/hostresult.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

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

int createBlockFromTemplate(const QString &setupFile, const QString &destFolder)
{
    qDebug() << "tolvan_userSetup.py missing, creating from template.";
    const QString year = mayaYear(destFolder);
    if (year.isEmpty()) {
        qDebug() << "ERROR: Could not detect Maya year in destFolder:" << destFolder;
        return Failed;
    }
    // The program's own payload: a working directory elsewhere must not supply the block.
    const QString templateFile = QCoreApplication::applicationDirPath() + "/plugins/maya_ML3/maya" + year
        + "/tolvan_userSetup.py";
    qDebug() << "Template file path:" << templateFile;
    if (!QFile::exists(templateFile)) {
        qDebug() << "ERROR: Template file NOT FOUND:" << templateFile;
        return Failed;
    }
    QDir().mkpath(QFileInfo(setupFile).path());
    if (!QFile::copy(templateFile, setupFile)) {
        qDebug() << "ERROR: Could not copy template to:" << setupFile;
        return Failed;
    }
    qDebug() << "Template copied to:" << setupFile;
    return Success;
}

StartUpScan scanStartUpFile(const QString &userSetupFile)
{
    StartUpScan scan;
    if (!readUserLines(userSetupFile, scan.lines))
        return scan;
    for (const QString &line : qAsConst(scan.lines)) {
        if (!scan.markerSeen && line.contains(QLatin1String(Marker)))
            scan.markerSeen = true;
        if (scan.markerSeen && line.contains(QLatin1String(MayaPathCall)))
            scan.installedLine = line;
    }
    return scan;
}

int replaceOldBlock(const QString &userSetupFile, const QString &blockText, const QString &userText,
                    const QString &escapedDestFolder)
{
    const QString block = filledBlockText(blockText, escapedDestFolder);
    const int start = userText.indexOf(QLatin1String(Marker));
    int end = userText.indexOf(QLatin1String(OldBlockEnd));
    if (end >= 0)
        end += int(qstrlen(OldBlockEnd));
    if (start < 0 || end < 0) {
        qDebug() << "old positions not found";
        return Failed;
    }
    QSaveFile file(userSetupFile);
    if (!openReplacement(file)) {
        qDebug() << "Could not open target file2" << file.errorString();
        return Failed;
    }
    QTextStream stream;
    startText(file, stream);
    stream << userText.left(start) << "\r\n" << block << "\r\n" << userText.mid(end);
    stream.flush();
    if (!file.commit()) {
        qDebug() << "Could not write target file" << file.errorString();
        return Failed;
    }
    return Success;
}

int updatePathLine(const QString &userSetupFile, const StartUpScan &scan, const QString &escapedDestFolder)
{
    const QString newLine = "sys.path.append( importable_path(u'" + escapedDestFolder + "'))";
    if (scan.installedLine.contains(newLine))
        return Success; // current: the user's file is not touched
    QSaveFile file(userSetupFile);
    if (!openReplacement(file)) {
        qDebug() << "Could not open target file" << file.errorString();
        return Failed;
    }
    QTextStream stream;
    startText(file, stream);
    const QString writtenLine = mayaPathLine(escapedDestFolder);
    for (QString line : scan.lines)
        stream << line.replace(scan.installedLine, writtenLine) << Qt::endl;
    if (!file.commit()) {
        qDebug() << "Could not write target file" << file.errorString();
        return Failed;
    }
    return Success;
}

// The user's file as it was, byte for byte, followed by the filled block: what appending
// the block would give, but written beside the file and renamed over it.
int integrateFirstTime(const QString &setupFile, const QString &userSetupFile, const QString &backupFile,
                       const QString &escapedDestFolder)
{
    if (!QFile::exists(backupFile))
        QFile::copy(userSetupFile, backupFile); // fails harmlessly when there is no userSetup.py yet

    QFile block(setupFile);
    if (!block.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "1635 error " << setupFile;
        qDebug() << "copyMayaUserSetup returning 1 (error opening setupFile)";
        return Failed;
    }
    QTextStream blockStream(&block);
    blockStream.setCodec(QTextCodec::codecForName("UTF-8"));

    QSaveFile file(userSetupFile);
    QTextStream stream;
    bool opened = false;
    while (!blockStream.atEnd()) {
        const QString line = blockStream.readLine();
        if (!opened) {
            QByteArray oldContent;
            QString error;
            if (!readUserBytes(userSetupFile, oldContent, error)) {
                qDebug() << "Could not open target file" << error;
                return Failed;
            }
            if (!openReplacement(file)) {
                qDebug() << "Could not open target file" << file.errorString();
                return Failed;
            }
            file.write(oldContent);
            startText(file, stream);
            opened = true;
        }
        stream << filledBlockText(line, escapedDestFolder) << Qt::endl;
    }
    block.close();
    if (opened && !file.commit()) {
        qDebug() << "Could not write target file" << file.errorString();
        return Failed;
    }
    qDebug() << "copyMayaUserSetup returning 0 (success)";
    return Success;
}

} // namespace

int copyMayaUserSetup(const QString &setupFile, const QString &destFolder)
{
    if (!QFile::exists(setupFile)) {
        const int created = createBlockFromTemplate(setupFile, destFolder);
        if (created != Success)
            return created;
    }

    const QString userSetupFile = destFolder + "/../userSetup.py";
    const QString backupFile = destFolder + "/userSetup.py.tolvanbackup";
    const QString escapedDestFolder = escapedForPython(destFolder);

    const StartUpScan scan = scanStartUpFile(userSetupFile);
    if (!scan.integrated())
        return integrateFirstTime(setupFile, userSetupFile, backupFile, escapedDestFolder);

    const QString blockText = readUserText(setupFile);
    const QString userText = readUserText(userSetupFile);
    if (blockText.contains(QLatin1String(ShelfInit)) && userText.contains(QLatin1String(OldBlockEnd)))
        return replaceOldBlock(userSetupFile, blockText, userText, escapedDestFolder);
    return updatePathLine(userSetupFile, scan, escapedDestFolder);
}

} // namespace hosts
