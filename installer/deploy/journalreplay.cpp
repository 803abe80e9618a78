#include "installer/deploy/journalreplay.h"

#include "installer/deploy/journalentry.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/uninstall.h"
#include "installer/hosts/outsidefiles.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <memory>

namespace deploy {

namespace {

// The sub-folder of the last entry, held open: a journal lists a folder's files one after the
// other, so each is removed from the folder opened once rather than walked to again.
struct HeldLevel
{
    QString relative;
    std::unique_ptr<platform::ConfinedFolder> folder;
};

int lastSeparator(const QString &relative)
{
    int at = relative.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    at = qMax(at, relative.lastIndexOf(QLatin1Char('\\')));
#endif
    return at;
}

// Where the entry's folder does not open (missing, or a link there), the walk from the outer
// folder says which it is.
platform::ConfinedResult removeFromLevel(platform::ConfinedFolder &folder, const QString &relative, HeldLevel &level)
{
    const int separator = lastSeparator(relative);
    if (separator < 0)
        return folder.removeFile(relative);
    const QString levelRelative = relative.left(separator);
    if (!level.folder || level.relative != levelRelative) {
        level.folder.reset(new platform::ConfinedFolder(folder, levelRelative));
        level.relative = levelRelative;
    }
    if (!level.folder->isOpen())
        return folder.removeFile(relative);
    return level.folder->removeFile(relative.mid(separator + 1));
}

} // namespace

bool openJournal(platform::ConfinedFolder &folder, QBuffer &journal)
{
    QFile file;
    if (!folder.openForReading(QLatin1String(JournalFileName), file))
        return false;
    // Read whole at once, and only up to the bound, so that neither a huge file nor one grown
    // while it is read costs more than that.
    QByteArray content;
    char piece[64 * 1024];
    for (;;) {
        const qint64 got = file.read(piece, sizeof piece);
        if (got < 0 || content.size() + got > MaxJournalSize)
            return false;
        if (got == 0)
            break;
        content.append(piece, int(got));
    }
    journal.setData(content);
    return journal.open(QIODevice::ReadOnly);
}

QString folderAsDeployed(const QString &folder)
{
    platform::ConfinedFolder confined(folder);
    QBuffer journal;
    if (!openJournal(confined, journal))
        return folder;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const EntryLocation location = locateEntry(stream.readLine(), folder);
        if (location.base == EntryLocation::InFolder || location.base == EntryLocation::SubFolderMade)
            return location.folderAsWritten;
    }
    return folder;
}

void addSubFolders(const EntryLocation &location, QSet<QString> &subFolders)
{
    if (location.base != EntryLocation::InFolder && location.base != EntryLocation::SubFolderMade)
        return;
    QString relative = location.relative;
#ifdef Q_OS_WIN
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    const QStringList parts = relative.split(QLatin1Char('/'));
    // A file line's last part is its file; a folder line's is the folder itself.
    const int folders = location.base == EntryLocation::InFolder ? parts.size() - 1 : parts.size();
    QString sub;
    for (int i = 0; i < folders; ++i) {
        sub += (sub.isEmpty() ? QString() : QStringLiteral("/")) + parts.at(i);
        subFolders.insert(sub);
    }
}

ReplayOutcome replayJournal(QIODevice &journal, platform::ConfinedFolder &folder, const QString &folderText,
                            ShelfEntries shelf)
{
    using platform::ConfinedFolder;
    using platform::ConfinedResult;
    ReplayOutcome outcome;
    // Opened only for a shelf line or the Revit manifest: the application's folder (Maya's user
    // folder, Revit's installation) may be a link the user made; nothing below it is followed.
    std::unique_ptr<ConfinedFolder> mayaFolder;
    std::unique_ptr<ConfinedFolder> revitFolder;
    HeldLevel level;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString entry = stream.readLine();
        const EntryLocation location = locateEntry(entry, folderText);
        addSubFolders(location, outcome.subFolders);
        ConfinedResult removal = ConfinedResult::Refused;
        platform::clearSystemError();
        if (location.base == EntryLocation::SubFolderMade) {
            continue;
        } else if (location.base == EntryLocation::InFolder) {
            removal = removeFromLevel(folder, location.relative, level);
        } else if (location.base == EntryLocation::InMayaUserFolder) {
            if (shelf == ShelfEntries::Keep)
                continue;
            if (!mayaFolder)
                mayaFolder.reset(new ConfinedFolder(hosts::mayaUserFolder(folderText), ConfinedFolder::FolderLink::Follow));
            removal = mayaFolder->removeFile(location.relative);
        } else if (location.base == EntryLocation::InRevitApplicationFolder) {
            if (!revitFolder)
                revitFolder.reset(new ConfinedFolder(hosts::revitApplicationFolder(folderText), ConfinedFolder::FolderLink::Follow));
            removal = revitFolder->removeFile(location.relative);
        }
        if (removal == ConfinedResult::Refused) {
            qDebug() << "skipping entry outside the plugin folder:" << entry;
        } else if (removal == ConfinedResult::Failed) {
            qDebug() << "cannot delete" << entry << platform::lastSystemErrorText();
            outcome.result = UninstallFileLeft;
            outcome.leftOnDisk.append(entry);
        }
    }
    return outcome;
}

} // namespace deploy
