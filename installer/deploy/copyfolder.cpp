#include "installer/deploy/copyfolder.h"

#include "installer/deploy/copyahead.h"
#include "installer/deploy/journalentry.h"
#include "installer/deploy/journalreplay.h"
#include "installer/deploy/logquote.h"
#include "installer/deploy/pluginfolder.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"
#include "safefiles/fileinuse.h"
#include "safefiles/filereading.h"
#include "safefiles/pathsplit.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include "platform/filedescriptor.h"
#include "safefiles/posixfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace deploy {

namespace {

using safefiles::ConfinedFolder;
using safefiles::ConfinedResult;

// The outer call's journal, the deployment's own, closed when the deployment ends, however it
// ends. Every level works below the destination opened once (Level), so a link planted on the
// way is never followed.
struct Deployment
{
    QFile journal;
    QString journalPath; // as the log names it
    // What the previous deployment left on disk, listed at the new journal's start: a file of
    // it that is copied again, or still held aside, is not listed a second time.
    QSet<QString> stillListed;
    MadeFolders madeFolders = MadeFolders::Unlisted;
    OutsideFile outsideFile = nullptr;
};

QString below(const QString &relative, const QString &name)
{
    return relative.isEmpty() ? name : relative + '/' + name;
}

void takeBackLine(QFile &journal, qint64 lineStart)
{
    if (journal.resize(lineStart))
        journal.seek(lineStart);
}

// The journal is unbuffered, so each line is on disk when this returns true: a run killed at
// any moment leaves a journal of everything copied so far. A line that did not fully arrive
// (a full disk) is taken back.
bool writeJournalBytes(QFile &journal, const QByteArray &bytes)
{
    const qint64 lineStart = journal.pos();
    if (journal.write(bytes) == bytes.size())
        return true;
    takeBackLine(journal, lineStart);
    return false;
}

bool writeJournalLine(QFile &journal, const QString &line)
{
    return writeJournalBytes(journal, line.toUtf8() + '\n');
}

// An old file at the destination goes before its copy (a link there goes as a link); false
// when it stays.
bool removeBeforeCopy(ConfinedFolder &folder, const QString &relative)
{
    const ConfinedResult removal = folder.removeFile(relative);
    return removal == ConfinedResult::Done || removal == ConfinedResult::Missing;
}

// A file that a running program holds goes aside under a hidden name, listed so that the
// uninstall finds it; true when the name is free for the new copy.
bool movedAsideInUse(const QString &dest, QFile &journal)
{
    const safefiles::InUseResult inUse = safefiles::moveAsideIfInUse(dest);
    if (inUse.outcome == safefiles::InUse::MovedAside) {
        qDebug() << "file in use moved aside:" << dest << "to" << inUse.movedTo;
        writeJournalLine(journal, inUse.movedTo);
    } else if (inUse.outcome == safefiles::InUse::Held) {
        qDebug() << "a program holds the file open:" << dest;
    }
    return inUse.outcome == safefiles::InUse::MovedAside || inUse.outcome == safefiles::InUse::Gone;
}

int verifyCopied(ConfinedFolder &folder, const QString &name, const QString &dest, int code)
{
    if (safefiles::entryKind(folder, name) != safefiles::EntryKind::Missing) {
        qDebug() << "file exists and verified: " << dest;
        return code;
    }
    qDebug() << "exist check failed - file does not exist after copy" << dest;
    return CopyMissingAfterCopy;
}

// A copy that did not happen is never verified by what stands in its place: that was put there
// by someone else after the removal.
CopyResult notCopied(ConfinedFolder &folder, const QString &name, const QString &dest)
{
    if (safefiles::entryKind(folder, name) == safefiles::EntryKind::Missing)
        qDebug() << "exist check failed - file does not exist after copy" << dest;
    return CopyMissingAfterCopy;
}

// A copy that succeeded put the file in place under its name (it never replaces and never
// follows a link), so it needs no look to be verified.
CopyResult copiedInPlace(const QString &dest)
{
    qDebug() << "file exists and verified: " << dest;
    return CopyOk;
}

// The same line with dest already quoted as the debug stream quotes it.
CopyResult copiedInPlaceQuoted(const QString &quotedDest)
{
    qDebug().noquote() << "file exists and verified: " << quotedDest;
    return CopyOk;
}

enum class CopyTime { Now, Deferred };

// The plug-in's own uninstall folder and files: copied, never listed, so the uninstall leaves them.
bool isUninstallName(const QString &name) { return name.contains(QLatin1String("tolvan_uninstall")); }

// Hidden entries (a name that starts with a dot) are never deployed.
bool isHiddenName(const char *name) { return name[0] == '.'; }

// One folder level of the destination, held open while its files are copied, so that each file
// is named from it rather than walked to from the outer folder again.
struct Level
{
    ConfinedFolder &folder;
    // Made by this deployment, so that it held nothing when made: its files need no removal.
    bool madeNow;
    // The level or a folder above it below the destination is named for the uninstall folder.
    bool inUninstallFolder;
};

// What every file of one level shares, worked out once for the level rather than per file:
// the folders' paths with their slash, the journal lines' start in UTF-8, the quoted start of
// the log lines, and whether the folder lies in the uninstall folder (Level), whose files are
// never listed. The source folder is held open so that each file is opened from it by name.
struct LevelNames
{
    LevelNames(const QString &source, const QString &dest, bool inUninstallFolder)
        : sourcePrefix(source + QLatin1Char('/')), destPrefix(dest + QLatin1Char('/')),
          journalPrefix(destPrefix.toUtf8()), quotedPrefixVerbatim(quotesVerbatim(destPrefix)),
          inUninstallFolder(inUninstallFolder)
    {
#ifdef Q_OS_LINUX
        sourceFolder.reset(::open(QFile::encodeName(source).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    }

    // The debug stream's quoting of destPrefix + name.
    QString quotedDest(const QString &name, const QString &dest) const
    {
        if (quotedPrefixVerbatim && quotesVerbatim(name))
            return QLatin1Char('"') + destPrefix + name + QLatin1Char('"');
        return quotedForLog(dest);
    }

    bool listed(const QString &name) const
    {
        return !inUninstallFolder && !isUninstallName(name);
    }

    bool copyInto(ConfinedFolder &folder, const QString &name) const
    {
#ifdef Q_OS_LINUX
        if (sourceFolder.isValid())
            return folder.copyFileInto(sourceFolder.get(), name, name);
#endif
        return folder.copyFileInto(sourcePrefix + name, name);
    }

    const QString sourcePrefix;
    const QString destPrefix;
    const QByteArray journalPrefix;
    const bool quotedPrefixVerbatim;
    const bool inUninstallFolder;
#ifdef Q_OS_LINUX
    platform::FileDescriptor sourceFolder;
#endif
};

#ifdef Q_OS_LINUX
// Names in the order of a QDir's default sort (by name, ignoring case): the same comparison
// and the same sort algorithm over the same listing order, so that names differing only in
// case come out as QDir puts them too.
QStringList sortedAsQDir(const QStringList &names)
{
    struct Item
    {
        QString lower;
        QString name;
    };
    std::vector<Item> items;
    items.reserve(size_t(names.size()));
    for (const QString &name : names)
        items.push_back({name.toLower(), name});
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.lower.compare(b.lower) < 0; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (Item &item : items)
        sorted.append(std::move(item.name));
    return sorted;
}
#endif

// The files and the folders of a source level, as a QDir lists them with QDir::Files and with
// QDir::AllDirs | QDir::NoDotAndDotDot: not hidden, links counted as what they lead to (a link
// that leads nowhere, a FIFO, socket or device left out), sorted by name ignoring case. Listed
// once from the held source folder where there is one: both lists from one pass, and the type
// from the listing itself for every entry but a link.
void listSource(const LevelNames &names, const QString &source, QStringList &files, QStringList &folders)
{
#ifdef Q_OS_LINUX
    if (names.sourceFolder.isValid()) {
        if (DIR *listing = safefiles::openListing(names.sourceFolder.get())) {
            while (const dirent *entry = ::readdir(listing)) {
                if (isHiddenName(entry->d_name))
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_LNK || type == DT_UNKNOWN) {
                    struct stat target;
                    type = ::fstatat(::dirfd(listing), entry->d_name, &target, 0) != 0 ? DT_UNKNOWN
                           : S_ISREG(target.st_mode)                                  ? DT_REG
                           : S_ISDIR(target.st_mode)                                  ? DT_DIR
                                                                                      : DT_UNKNOWN;
                }
                if (type == DT_REG)
                    files.append(QFile::decodeName(entry->d_name));
                else if (type == DT_DIR)
                    folders.append(QFile::decodeName(entry->d_name));
            }
            ::closedir(listing);
            files = sortedAsQDir(files);
            folders = sortedAsQDir(folders);
            return;
        }
    }
#else
    Q_UNUSED(names)
#endif
    const QDir sourceDir(source);
    files = sourceDir.entryList(QDir::Files, QDir::NoSort);
    folders = sourceDir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Copies one file, replacing an old one; returns the folder-level code for it. A deferred copy
// only clears the place and writes the journal line: the file itself comes later.
// A copy whose content was made ready ahead of its turn (Linux); empty elsewhere and when none.
struct ReadyCopy
{
#ifdef Q_OS_LINUX
    safefiles::PreparedCopy *copy = nullptr;
    QByteArray name;
#endif
    bool linkInto(ConfinedFolder &folder) const
    {
#ifdef Q_OS_LINUX
        return copy && copy->link(folder.descriptor(), name);
#else
        Q_UNUSED(folder)
        return false;
#endif
    }
};

int copyTheOrdinaryWay(Deployment &deployment, Level &level, const LevelNames &names, const QString &name,
                       const QString &dest, bool listed, CopyTime when, const ReadyCopy &ready = {});

int copyOneFile(Deployment &deployment, Level &level, const LevelNames &names, const QString &name, CopyTime when)
{
    const QString dest = names.destPrefix + name;
    // The line goes to disk before the file appears, so nothing of ours is ever unlisted; a
    // copy that fails takes its line back, and a line that cannot be written fails the copy.
    const bool listed = names.listed(name) && !deployment.stillListed.contains(dest);
    if (level.madeNow && when == CopyTime::Now) {
        // Straight in: whatever is in the way after all (the folder was swapped for another
        // since it was made) makes the copy fail, and the file then goes the ordinary way.
        const qint64 lineStart = deployment.journal.pos();
        if (!listed || writeJournalBytes(deployment.journal, names.journalPrefix + name.toUtf8() + '\n')) {
            if (names.copyInto(level.folder, name))
                return copiedInPlaceQuoted(names.quotedDest(name, dest));
            if (listed)
                takeBackLine(deployment.journal, lineStart);
        }
    }
    return copyTheOrdinaryWay(deployment, level, names, name, dest, listed, when);
}

#ifdef Q_OS_LINUX
// Files copied ahead of their turn in a level that this deployment made: at most this many
// wait ready, each with its descriptor.
constexpr size_t FilesAheadWindow = 32;

// The turn of a file whose content was made ready ahead (CopyAhead): as copyOneFile takes it,
// with the prepared content linked in where copyOneFile would copy; in a level made just now
// its journal line goes to disk and the file appears under its name at once. When the content
// is not ready or the name is taken after all, the file goes as copyOneFile would take it.
int copyPreparedFile(Deployment &deployment, Level &level, const LevelNames &names, const QString &name,
                     const QByteArray &encodedName, safefiles::PreparedCopy &prepared, CopyAhead &ahead)
{
    // Whatever went otherwise ends the copying ahead for the rest of the level, so that the
    // copies made ahead take no room (a full disk) from the file that failed and those after.
    if (!prepared.isReady()) {
        ahead.stop();
        return copyOneFile(deployment, level, names, name, CopyTime::Now);
    }
    const QString dest = names.destPrefix + name;
    const bool listed = names.listed(name) && !deployment.stillListed.contains(dest);
    if (!level.madeNow)
        return copyTheOrdinaryWay(deployment, level, names, name, dest, listed, CopyTime::Now, {&prepared, encodedName});
    const qint64 lineStart = deployment.journal.pos();
    if (!listed || writeJournalBytes(deployment.journal, names.journalPrefix + name.toUtf8() + '\n')) {
        if (prepared.link(level.folder.descriptor(), encodedName))
            return copiedInPlaceQuoted(names.quotedDest(name, dest));
        if (listed)
            takeBackLine(deployment.journal, lineStart);
    }
    prepared.discard();
    ahead.stop();
    return copyTheOrdinaryWay(deployment, level, names, name, dest, listed, CopyTime::Now);
}
#endif

int copyTheOrdinaryWay(Deployment &deployment, Level &level, const LevelNames &names, const QString &name,
                       const QString &dest, bool listed, CopyTime when, const ReadyCopy &ready)
{
    const QString source = names.sourcePrefix + name;
    platform::clearSystemError();
    const bool removed = removeBeforeCopy(level.folder, name);
    const QString reason = removed ? QString() : platform::lastSystemErrorText(); // before the move aside
    if (!removed && !movedAsideInUse(dest, deployment.journal)) {
        qDebug() << "Could not remove file" << dest;
        qDebug() << "cannot delete" << dest << reason;
        return verifyCopied(level.folder, name, dest, CopyCannotRemoveOrOpenJournal);
    }
    const qint64 lineStart = deployment.journal.pos();
    if (listed && !writeJournalLine(deployment.journal, dest)) {
        qDebug() << "Could not copy file " << source << " to " << dest;
        return notCopied(level.folder, name, dest);
    }
    if (when == CopyTime::Deferred)
        return CopyOk;
    // A copy made ahead that cannot be linked in after all is made again the one-step way,
    // which then fails or succeeds as it would have without it.
    if (ready.linkInto(level.folder) || names.copyInto(level.folder, name))
        return copiedInPlaceQuoted(names.quotedDest(name, dest));
    qDebug() << "Could not copy file " << source << " to " << dest;
    if (listed)
        takeBackLine(deployment.journal, lineStart);
    return notCopied(level.folder, name, dest);
}

// Steps from the listing on, for one folder level; relative is dest below the outer dest
// (empty for the outer dest itself).
int copyLevel(Deployment &deployment, Level &level, const QString &source, const QString &dest,
              const QString &relative)
{
    const bool isRecursion = !relative.isEmpty();
    int code = CopyOk;
    LevelNames names(source, dest, level.inUninstallFolder);
    QStringList fileNames;
    QStringList folderNames;
    listSource(names, source, fileNames, folderNames);
    // What an earlier deployment moved aside goes now; what is still held stays listed. A
    // folder made just now holds nothing of an earlier deployment.
    if (!level.madeNow) {
        for (const QString &held : safefiles::removeMovedAside(level.folder)) {
            if (!deployment.stillListed.contains(held))
                writeJournalLine(deployment.journal, held);
        }
    }
    // The destination's version file marks the plug-in current, so it arrives last of all
    // (deployVersionFile), once the files and the application's steps have succeeded.
    const auto timeOf = [isRecursion](const QString &name) {
        return !isRecursion && name == QLatin1String(VersionFileName) ? CopyTime::Deferred : CopyTime::Now;
    };
#ifdef Q_OS_LINUX
    // The contents can be made ready by workers ahead of their turn, as unnamed files that get
    // in nobody's way; each file still appears at its turn, after whatever went before it there
    // (the removal of the old one, its journal line).
    std::unique_ptr<CopyAhead> ahead;
    const size_t workers = names.sourceFolder.isValid() && level.folder.descriptor() >= 0
                               ? CopyAhead::workersFor(size_t(fileNames.size()))
                               : 0;
    if (workers > 0) {
        std::vector<QByteArray> encoded;
        encoded.reserve(size_t(fileNames.size()));
        for (const QString &name : fileNames) {
            const bool madeAhead = timeOf(name) == CopyTime::Now && ConfinedFolder::isCleanRelative(name);
            encoded.push_back(madeAhead ? QFile::encodeName(name) : QByteArray());
        }
        ahead.reset(new CopyAhead(names.sourceFolder.get(), level.folder.descriptor(), std::move(encoded),
                                  FilesAheadWindow, workers));
    }
#endif
    for (int i = 0; i < fileNames.size(); ++i) {
        const QString &name = fileNames.at(i);
        int fileCode;
#ifdef Q_OS_LINUX
        if (safefiles::PreparedCopy *prepared = ahead ? ahead->take(size_t(i)) : nullptr)
            fileCode = copyPreparedFile(deployment, level, names, name, ahead->nameAt(size_t(i)), *prepared, *ahead);
        else
#endif
            fileCode = copyOneFile(deployment, level, names, name, timeOf(name));
        if (fileCode != CopyOk)
            code = fileCode;
    }
#ifdef Q_OS_LINUX
    // The sub-folders below open their own: a deep tree holds no more threads or descriptors
    // for the levels above the one being copied than their destination folders.
    ahead.reset();
    names.sourceFolder.reset();
#endif

    // The uninstall removes the application's file outside the plug-in folder through this line.
    if (deployment.outsideFile && !writeJournalLine(deployment.journal, deployment.outsideFile(dest))) {
        qDebug() << "cannot write to the journal:" << QString(dest + "/" + QLatin1String(JournalFileName));
        code = CopyMissingAfterCopy;
    }

    for (const QString &name : folderNames) {
        const QString subSource = source + "/" + name;
        const QString subDest = dest + "/" + name;
        // A linked folder would lead outside the payload, or round in a loop without end.
        if (QFileInfo(subSource).isSymLink()) {
            qDebug() << "skipping linked folder:" << subSource;
            continue;
        }
        qDebug() << "copyFolder called: source=" << subSource << "dest=" << subDest << "isRecursion=" << true;
        if (!QDir(subSource).exists()) {
            qDebug() << "ERROR: Source directory does not exist:" << subSource;
            qDebug() << "copyFolder returning 4 (source not found)";
            return CopySourceMissing;
        }
        // A link in the sub-folder's place goes as a link; a failure shows in its files, which
        // a sub-folder that did not open refuses one by one.
        bool madeNow = false;
        level.folder.makeFolder(name, madeNow);
        // Listed once made, never before: a folder that was there already is not ours to remove.
        if (madeNow && deployment.madeFolders == MadeFolders::Journaled && !deployment.stillListed.contains(folderLine(subDest))
            && !writeJournalLine(deployment.journal, folderLine(subDest)))
            qDebug() << "cannot write to the journal:" << deployment.journalPath;
        ConfinedFolder subFolder(level.folder, name);
        Level subLevel{subFolder, madeNow, level.inUninstallFolder || isUninstallName(name)};
        const int folderCode = copyLevel(deployment, subLevel, subSource, subDest, below(relative, name));
        // A failing sub-folder ends every level above it at once.
        if (folderCode > CopyOk)
            return folderCode;
    }
    qDebug() << "copyFolder returning exitCode:" << code << "for folder:" << dest;
    return code;
}

// The destination folder is ours: a link at its place goes as a link and a real folder is made;
// the application folders above it may be links the user made and are followed. True when this
// call made it.
bool makeRealFolder(const QString &dest)
{
    QString folder = dest;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const safefiles::PathSplit<QString> split = safefiles::splitLast(folder);
    const QString &parent = split.folder;
    const QString &name = split.name;
    if (!QDir(parent).exists())
        QDir().mkpath(parent);
    ConfinedFolder parentFolder(parent, ConfinedFolder::FolderLink::Follow);
    bool madeNow = false;
    if (!ConfinedFolder::isCleanRelative(name) || parentFolder.makeFolder(name, madeNow) != ConfinedResult::Done) {
        if (!QDir(dest).exists())
            QDir().mkpath(dest); // a failure shows in the steps below
        return false;
    }
    return madeNow;
}

// A redeployment first takes the previous version's files away through the old journal, so
// that nothing it no longer ships stays behind unlisted; what cannot go is listed again. In a
// shared folder so are the sub-folders the old journal names or filled (also one written
// before folders were listed), while they stand: emptied, they go at the uninstall.
QStringList removePreviousDeployment(ConfinedFolder &folder, const QString &dest, MadeFolders madeFolders)
{
    QBuffer oldJournal;
    if (!openJournal(folder, oldJournal))
        return {};
    // Maya's shelf file is the plug-in's own and is listed again by the new journal.
    const ReplayOutcome outcome = replayJournal(oldJournal, folder, dest, ShelfEntries::Keep);
    oldJournal.close();
    for (const QString &entry : outcome.leftOnDisk)
        qDebug() << "Could not remove file" << entry;
    QStringList stillListed;
    if (madeFolders == MadeFolders::Journaled) {
        QStringList relatives(outcome.subFolders.cbegin(), outcome.subFolders.cend());
        relatives.sort(); // shallowest first, in one order on every run
        for (const QString &relative : qAsConst(relatives)) {
            if (ConfinedFolder(folder, relative).isOpen())
                stillListed.append(folderLine(dest + "/" + relative));
        }
    }
    return stillListed + outcome.leftOnDisk;
}

bool openNewJournal(ConfinedFolder &folder, QFile &journal, const QStringList &stillListed)
{
    if (!folder.createFile(QLatin1String(JournalFileName), journal))
        return false;
    for (const QString &entry : stillListed) {
        if (!writeJournalLine(journal, entry))
            return false;
    }
    return true;
}

// The checks every deployment starts with; false with the result when it ends there.
bool startsDeployment(const QString &source, const QString &dest, CopyResult &code)
{
    logCopyFolderCall(source, dest);
    // QDir("") is the working directory: an empty source must never be copied from there.
    if (source.isEmpty() || !QDir(source).exists()) {
        qDebug() << "ERROR: Source directory does not exist:" << source;
        qDebug() << "copyFolder returning 4 (source not found)";
        code = CopySourceMissing;
        return false;
    }
    return true;
}

CopyResult deployInto(const QString &source, ConfinedFolder &folder, bool madeNow, MadeFolders madeFolders,
                      OutsideFile outsideFile);

} // namespace

void logCopyFolderCall(const QString &source, const QString &dest)
{
    qDebug() << "copyFolder called: source=" << source << "dest=" << dest << "isRecursion=" << false;
}

CopyResult copyFolder(const QString &source, const QString &dest, MadeFolders madeFolders, OutsideFile outsideFile)
{
    CopyResult code = CopyOk;
    if (!startsDeployment(source, dest, code))
        return code;
    const bool madeNow = makeRealFolder(dest);
    ConfinedFolder folder(dest);
    return deployInto(source, folder, madeNow, madeFolders, outsideFile);
}

CopyResult copyFolder(const QString &source, ConfinedFolder &folder, bool madeNow, MadeFolders madeFolders,
                      OutsideFile outsideFile)
{
    CopyResult code = CopyOk;
    if (!startsDeployment(source, folder.path(), code))
        return code;
    return deployInto(source, folder, madeNow, madeFolders, outsideFile);
}

namespace {

CopyResult deployInto(const QString &source, ConfinedFolder &folder, bool madeNow, MadeFolders madeFolders,
                      OutsideFile outsideFile)
{
    const QString dest = folder.path();
    Deployment deployment;
    const QString journalPath = dest + "/" + QLatin1String(JournalFileName);
    deployment.journalPath = journalPath;
    qDebug() << "open file: " << journalPath;
    // The version file goes first: a redeployment killed half-way must not leave the previous
    // one marking the incomplete plug-in current. Its copy replaces it in this run anyway.
    if (QFileInfo(source + "/" + QLatin1String(VersionFileName)).isFile())
        folder.removeFile(QLatin1String(VersionFileName));
    const QStringList stillListed = removePreviousDeployment(folder, dest, madeFolders);
    platform::clearSystemError();
    if (!openNewJournal(folder, deployment.journal, stillListed)) {
        const QString reason = platform::lastSystemErrorText();
        deployment.journal.close();
        qDebug() << QString("cannot open " + journalPath + " for writing");
        qDebug() << "cannot write" << journalPath << reason;
        qDebug() << "copyFolder returning 1 (cannot open uninstall.ini)";
        return CopyCannotRemoveOrOpenJournal;
    }
    deployment.stillListed = QSet<QString>(stillListed.cbegin(), stillListed.cend());
    deployment.madeFolders = madeFolders;
    deployment.outsideFile = outsideFile;
    Level level{folder, madeNow, false};
    return CopyResult(copyLevel(deployment, level, source, dest, QString()));
}

} // namespace

CopyResult deployVersionFile(const QString &source, const QString &dest)
{
    ConfinedFolder folder(dest);
    return deployVersionFile(source, folder);
}

CopyResult deployVersionFile(const QString &source, ConfinedFolder &folder)
{
    const QString sourceFile = source + "/" + QLatin1String(VersionFileName);
    if (source.isEmpty() || !QFileInfo(sourceFile).isFile())
        return CopyOk;
    const QString destFile = folder.path() + "/" + QLatin1String(VersionFileName);
    platform::clearSystemError();
    if (!removeBeforeCopy(folder, QLatin1String(VersionFileName))) {
        qDebug() << "Could not remove file" << destFile;
        qDebug() << "cannot delete" << destFile << platform::lastSystemErrorText();
        return CopyCannotRemoveOrOpenJournal;
    }
    if (folder.copyFileInto(sourceFile, QLatin1String(VersionFileName)))
        return copiedInPlace(destFile);
    qDebug() << "Could not copy file " << sourceFile << " to " << destFile;
    return notCopied(folder, QLatin1String(VersionFileName), destFile);
}

} // namespace deploy
