#pragma once

// Plug-in files that a running program holds open. Windows refuses to remove a file that another
// process opened without delete sharing, and a loaded binary, while the application runs; the
// binary may still be renamed. Such a file goes aside under a hidden name in its own folder, so
// the new copy can take its place, and is removed once nothing holds it any more.
// Elsewhere an open file can always be removed: nothing is ever in use there.

#include <QString>
#include <QStringList>

namespace safefiles {

class ConfinedFolder;

enum class InUse {
    NotInUse,   // refused for another reason (read-only, no rights): the file is as it was
    Gone,       // the hold passed while retrying and the file is removed
    MovedAside, // renamed to movedTo in the same folder: the name is free for the new copy
    Held,       // a program holds it even against a rename: the file is as it was
};

struct InUseResult
{
    InUse outcome = InUse::NotInUse;
    QString movedTo; // folder + "/" + the hidden name, for MovedAside
};

// For a file whose removal has just failed. Retries for about a second, since a virus scanner's
// hold on a new file passes quickly. Run elevated, a file moved aside is also scheduled for
// removal at the next restart.
InUseResult moveAsideIfInUse(const QString &path);

// Removes the files moveAsideIfInUse left in folder (not below it); returns folder + "/" + name
// of those that are still held, so that they can be listed again for the uninstall.
QStringList removeMovedAside(const QString &folder);
// The same in a held folder, whose names are listed and removed from the folder that was opened
// (a link there is removed as a link), so that a folder swapped for a link is never swept.
QStringList removeMovedAside(ConfinedFolder &folder);

// Whether a file name is one that moveAsideIfInUse gives: "." + name + "." + 8 hex digits +
// ".tolvan-inuse". No other file of a folder is ever removed as a leftover.
bool isMovedAsideName(const QString &fileName);

// How many times this process found a file held (InUse::Held). The install loop compares the
// count around one deployment to tell the artist which application to close.
int heldFileCount();

} // namespace safefiles
