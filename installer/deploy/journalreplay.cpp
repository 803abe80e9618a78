#include "installer/deploy/journalreplay.h"

#include "installer/deploy/journalentry.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/runworkers.h"
#include "installer/deploy/uninstall.h"
#include "installer/hosts/outsidefiles.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <memory>
#include <vector>

namespace deploy {

namespace {

// The sub-folder of the last entry, held open: a journal lists a folder's files one after the
// other, so each is removed from the folder opened once rather than walked to again.
struct HeldLevel
{
    QString relative;
    std::shared_ptr<safefiles::ConfinedFolder> folder;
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
safefiles::ConfinedResult removeFromLevel(safefiles::ConfinedFolder &folder, const QString &relative, HeldLevel &level)
{
    const int separator = lastSeparator(relative);
    if (separator < 0)
        return folder.removeFile(relative);
    const QString levelRelative = relative.left(separator);
    if (!level.folder || level.relative != levelRelative) {
        level.folder.reset(new safefiles::ConfinedFolder(folder, levelRelative));
        level.relative = levelRelative;
    }
    if (!level.folder->isOpen())
        return folder.removeFile(relative);
    return level.folder->removeFile(relative.mid(separator + 1));
}

// Entries of held folders removed side by side by the run's workers: each removal of a file
// waits for the file system (here, for it to hand the file's blocks back; on Windows, for the
// file's own handle to be opened, marked and closed), and the waits of several files overlap.
// What each removal came to is then taken in journal order, so the log and the outcome are
// those of removals one after the other; a run killed half-way leaves some of the files of
// the batch, all still listed, as one killed between two removals does.
class RemovalBatch : private WorkerJob
{
public:
    // Far below a descriptor limit: the folders of the entries waiting, each held open.
    static constexpr size_t MaximumFolders = 16;
    static constexpr size_t MaximumEntries = 256;

    bool isFull() const { return m_items.size() >= MaximumEntries || m_folders.size() >= MaximumFolders; }
    bool isEmpty() const { return m_items.empty(); }

    // held keeps a sub-folder open until the batch has run; none for the outer folder.
    void add(safefiles::ConfinedFolder &folder, const std::shared_ptr<safefiles::ConfinedFolder> &held,
             const QString &name, const QString &entry)
    {
        if (held && (m_folders.empty() || m_folders.back() != held))
            m_folders.push_back(held);
        m_items.push_back({&folder, name, entry, safefiles::ConfinedResult::Refused, 0});
    }

    // Removes every entry, then logs each one's failure in order into outcome.
    void run(ReplayOutcome &outcome)
    {
        m_next = 0;
        const size_t workers = RunWorkers::usefulFor(m_items.size());
        if (workers > 0)
            RunWorkers::shared().lend(*this, workers);
        work();
        RunWorkers::shared().reclaim(*this);
        for (const Item &item : m_items) {
            if (item.removal == safefiles::ConfinedResult::Refused) {
                qDebug() << "skipping entry outside the plugin folder:" << item.entry;
            } else if (item.removal == safefiles::ConfinedResult::Failed) {
                qDebug() << "cannot delete" << item.entry
                         << (item.error != 0 ? platform::systemErrorText(item.error) : QStringLiteral("refused"));
                outcome.result = UninstallFileLeft;
                outcome.leftOnDisk.append(item.entry);
            }
        }
        m_items.clear();
        m_folders.clear();
    }

private:
    struct Item
    {
        safefiles::ConfinedFolder *folder;
        QString name;
        QString entry;
        safefiles::ConfinedResult removal;
        int error;
    };

    void work() override
    {
        for (size_t i = m_next++; i < m_items.size(); i = m_next++) {
            Item &item = m_items[i];
            platform::clearSystemError();
            item.removal = item.folder->removeFile(item.name);
            item.error = platform::lastSystemError();
        }
    }

    std::vector<Item> m_items;
    std::vector<std::shared_ptr<safefiles::ConfinedFolder>> m_folders;
    std::atomic<size_t> m_next{0};
};

// Where the entry's folder is open, adds its removal to batch and answers true; otherwise the
// entry is removed one by one, in its turn.
bool batchFromLevel(safefiles::ConfinedFolder &folder, const QString &relative, const QString &entry, HeldLevel &level,
                    RemovalBatch &batch)
{
    const int separator = lastSeparator(relative);
    if (separator < 0) {
        if (!folder.isOpen())
            return false;
        batch.add(folder, nullptr, relative, entry);
        return true;
    }
    const QString levelRelative = relative.left(separator);
    if (!level.folder || level.relative != levelRelative) {
        level.folder.reset(new safefiles::ConfinedFolder(folder, levelRelative));
        level.relative = levelRelative;
    }
    if (!level.folder->isOpen())
        return false;
    batch.add(*level.folder, level.folder, relative.mid(separator + 1), entry);
    return true;
}

} // namespace

bool openJournal(safefiles::ConfinedFolder &folder, QBuffer &journal)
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
    safefiles::ConfinedFolder confined(folder);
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

ReplayOutcome replayJournal(QIODevice &journal, safefiles::ConfinedFolder &folder, const QString &folderText,
                            ShelfEntries shelf)
{
    using safefiles::ConfinedFolder;
    using safefiles::ConfinedResult;
    ReplayOutcome outcome;
    // Opened only for a shelf line or the Revit manifest: the application's folder (Maya's user
    // folder, Revit's installation) may be a link the user made; nothing below it is followed.
    std::unique_ptr<ConfinedFolder> mayaFolder;
    std::unique_ptr<ConfinedFolder> revitFolder;
    HeldLevel level;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    RemovalBatch batch;
    while (!stream.atEnd()) {
        const QString entry = stream.readLine();
        const EntryLocation location = locateEntry(entry, folderText);
        addSubFolders(location, outcome.subFolders);
        ConfinedResult removal = ConfinedResult::Refused;
        if (location.base == EntryLocation::SubFolderMade)
            continue;
        if (location.base == EntryLocation::InFolder) {
            if (batch.isFull())
                batch.run(outcome);
            if (batchFromLevel(folder, location.relative, entry, level, batch))
                continue;
        }
        // Whatever is not batched comes after the entries before it, as in the journal.
        if (!batch.isEmpty())
            batch.run(outcome);
        platform::clearSystemError();
        if (location.base == EntryLocation::InFolder) {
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
    if (!batch.isEmpty())
        batch.run(outcome);
    return outcome;
}

} // namespace deploy
