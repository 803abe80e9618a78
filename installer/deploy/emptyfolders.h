#pragma once

class QString;
class QStringList;

namespace safefiles {
class ConfinedFolder;
}

namespace deploy {

// Removes folder and every folder below it that is empty once the folders below it are gone,
// deepest first. A folder holding anything (a file of the user's, a link) stays, and so do the
// folders above it; links are never followed. Only folders are removed, never a file.
void removeEmptyFolders(const QString &folder);
// The same below a held folder, listed from it; the folder itself stays (its parent removes it).
void removeEmptyFoldersBelow(safefiles::ConfinedFolder &folder);

// The folders strictly below folder that its journal's folder lines name or that hold files it
// lists, with the folders between them and folder, relative to folder; read before the replay. For a
// destination that is an application's own folder (shared with other vendors), these alone are ours.
QStringList journaledSubFolders(const QString &folder);
QStringList journaledSubFolders(safefiles::ConfinedFolder &folder);

// Removes each of these folders below folder that is empty, deepest first; links never.
void removeEmptySubFolders(const QString &folder, const QStringList &subFolders);
void removeEmptySubFolders(safefiles::ConfinedFolder &folder, const QStringList &subFolders);

} // namespace deploy
