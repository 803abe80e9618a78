#pragma once

// Files of ours that a step after the copy places (the Revit manifest, a Maya block made from
// its template) go into the same journal, so that the uninstall's replay removes them too.

class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace deploy {

// Lists file in folder's journal, unless it is listed already. Called before the file is
// placed, so that a run killed in between leaves nothing the uninstall cannot find. False when
// the journal cannot be read or written.
bool journalFile(const QString &folder, const QString &file);
bool journalFile(safefiles::ConfinedFolder &folder, const QString &file);

// True when the journal of the open folder, a regular file there, lists file.
bool journalLists(safefiles::ConfinedFolder &folder, const QString &file);

} // namespace deploy
