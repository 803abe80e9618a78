#include "installer/deploy/copyfolder.h"

#include "installer/deploy/journalentry.h"
#include "platform/filecopy.h"
#include "platform/fileinuse.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace deploy {

namespace {

// A file that a running program holds goes aside under a hidden name, listed so that the
// uninstall finds it; true when the name is free for the new copy.
bool movedAsideInUse(const QString &dest, QTextStream &journalStream)
{
    const platform::InUseResult inUse = platform::moveAsideIfInUse(dest);
    if (inUse.outcome == platform::InUse::MovedAside) {
        qDebug() << "file in use moved aside:" << dest << "to" << inUse.movedTo;
        journalStream << inUse.movedTo << Qt::endl;
    } else if (inUse.outcome == platform::InUse::Held) {
        qDebug() << "a program holds the file open:" << dest;
    }
    return inUse.outcome == platform::InUse::MovedAside || inUse.outcome == platform::InUse::Gone;
}

// Copies one file, replacing an old one; returns the folder-level code for it.
int copyOneFile(const QString &source, const QString &dest, QFile &journal, QTextStream &journalStream)
{
    int code = CopyOk;
    if (QFile::exists(dest) && !QFile::remove(dest) && !movedAsideInUse(dest, journalStream)) {
        qDebug() << "Could not remove file" << dest;
        code = CopyCannotRemoveOrOpenJournal;
    } else {
        // The line goes to disk before the file appears, so a run killed at any moment leaves
        // nothing the uninstall cannot find; a copy that fails takes its line back.
        const bool listed = !dest.contains(QLatin1String("tolvan_uninstall"));
        const qint64 lineStart = journal.pos();
        if (listed)
            journalStream << dest << Qt::endl; // endl flushes each line to the file
        if (!platform::copyFileNoReplace(source, dest)) {
            qDebug() << "Could not copy file " << source << " to " << dest;
            if (listed && journal.resize(lineStart))
                journal.seek(lineStart);
        }
    }

    if (QFile::exists(dest)) {
        qDebug() << "file exists and verified: " << dest;
    } else {
        qDebug() << "exist check failed - file does not exist after copy" << dest;
        code = CopyMissingAfterCopy;
    }
    return code;
}

} // namespace

int copyFolder(QFile &journal, bool onlyWriteConfig, const QString &source, const QString &dest,
               bool isRecursion)
{
    qDebug() << "copyFolder called: source=" << source << "dest=" << dest << "isRecursion=" << isRecursion;
    if (onlyWriteConfig) {
        qDebug() << "only write config, do not copy files";
        return CopyOk;
    }
    // QDir("") is the working directory: an empty source must never be copied from there.
    const QDir sourceDir(source);
    if (source.isEmpty() || !sourceDir.exists()) {
        qDebug() << "ERROR: Source directory does not exist:" << source;
        qDebug() << "copyFolder returning 4 (source not found)";
        return CopySourceMissing;
    }
    if (!QDir(dest).exists())
        QDir().mkpath(dest);

    const QStringList fileNames = sourceDir.entryList(QDir::Files, QDir::NoSort);

    if (!isRecursion) {
        const QString journalPath = dest + "/uninstall.ini";
        qDebug() << "open file: " << journalPath;
        // A journal left open by an earlier failed deployment is closed here, not by
        // setFileName, which would put a warning into the log.
        if (journal.isOpen())
            journal.close();
        journal.setFileName(journalPath);
        if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qDebug() << QString("cannot open " + journalPath + " for writing");
            qDebug() << "copyFolder returning 1 (cannot open uninstall.ini)";
            return CopyCannotRemoveOrOpenJournal;
        }
    }

    QTextStream journalStream(&journal);
    journalStream.setCodec("UTF-8");
    int code = CopyOk;
    // What an earlier deployment moved aside goes now; what is still held stays listed.
    for (const QString &held : platform::removeMovedAside(dest))
        journalStream << held << Qt::endl;

    for (const QString &name : fileNames) {
        const int fileCode = copyOneFile(source + "/" + name, dest + "/" + name, journal, journalStream);
        if (fileCode != CopyOk)
            code = fileCode;
    }

    // The uninstall removes the plug-in's Maya shelf file through this line.
    if (source.contains(QLatin1String("plugins/maya")))
        journalStream << mayaShelfPath(dest) << Qt::endl;
    journalStream.flush();

    const QStringList folderNames = sourceDir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : folderNames) {
        // A linked folder would lead outside the payload, or round in a loop without end.
        if (QFileInfo(source + "/" + name).isSymLink()) {
            qDebug() << "skipping linked folder:" << source + "/" + name;
            continue;
        }
        const int folderCode = copyFolder(journal, onlyWriteConfig, source + "/" + name, dest + "/" + name, true);
        // A failing sub-folder ends every level above it at once; the journal stays open
        // until the installer object goes.
        if (folderCode > CopyOk)
            return folderCode;
    }

    if (!isRecursion) {
        journal.flush();
        journal.close();
    }
    qDebug() << "copyFolder returning exitCode:" << code << "for folder:" << dest;
    return code;
}

} // namespace deploy
