#pragma once

// Replaying an uninstall journal: shared by the uninstall and by a redeployment, which first
// takes the previous version's files away.

#include "installer/deploy/uninstall.h"

#include <QSet>
#include <QStringList>

class QBuffer;
class QIODevice;
class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace deploy {

struct ReplayOutcome
{
    UninstallResult result = UninstallOk;
    QStringList leftOnDisk; // entries of ours that exist and could not be deleted
    // Relative to the folder: the sub-folders its folder lines name, and those that hold its
    // listed files, with the folders between them and the folder.
    QSet<QString> subFolders;
};

// Far above any real journal (one line per deployed file, a few hundred of them): a larger
// uninstall.ini (a sparse one costs its maker nothing) is not one of ours, and is not read on.
constexpr qint64 MaxJournalSize = 64 * 1024 * 1024;

// Reads folder's uninstall.ini, only when it is a regular file there of at most MaxJournalSize
// bytes, and opens journal for reading it: a link, a folder or a FIFO at that name is never
// followed and never waited for, and a larger file counts as one that cannot be opened.
bool openJournal(safefiles::ConfinedFolder &folder, QBuffer &journal);

enum class ShelfEntries { Remove, Keep };

// The folder as the deployment wrote it in the lines of its journal, which a label may name in
// another form (see folderKey); folder itself when its journal lists nothing below it.
QString folderAsDeployed(const QString &folder);

// Adds the sub-folders that a located entry names or lies in, relative to its folder.
struct EntryLocation;
void addSubFolders(const EntryLocation &location, QSet<QString> &subFolders);

// Deletes every entry of the open journal that belongs to the folder, in file order, through
// the confined delete; an entry outside it, or one that leads through a link, is logged and
// skipped. Entries that repeat a path find the file gone and are skipped; folder lines are
// left to the removal of emptied folders.
ReplayOutcome replayJournal(QIODevice &journal, safefiles::ConfinedFolder &folder, const QString &folderText,
                            ShelfEntries shelf = ShelfEntries::Remove);

} // namespace deploy
