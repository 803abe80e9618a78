#pragma once

// Which journal entries the uninstall of a folder may delete, and where they lie.

#include <QString>

namespace deploy {

// Where an entry lies relative to the folder whose journal holds it. A line that ends with a
// separator names a sub-folder that a deployment made in a shared folder (SketchUp's Plugins),
// to be removed once empty; a file line never ends with one, so an uninstall that knows no
// folder lines skips them as lying outside the folder.
struct EntryLocation
{
    enum Base { Outside, InFolder, SubFolderMade, InMayaUserFolder, InRevitApplicationFolder };
    Base base = Outside;
    QString relative; // below the base folder, lexically clean
    QString folderAsWritten; // InFolder, SubFolderMade: the folder's text as the entry has it
};

// The label that names a folder to uninstall may write it with a trailing separator, doubled
// separators or, on Windows, "\\" and another letter case: every form names the folder the
// deployment wrote. Its key has "/" alone (on Windows "\\" read as "/"), a run of separators as
// one and no trailing separator but a root's; on Windows keys are compared ignoring case.
QString folderKey(const QString &folder);
bool isSameFolder(const QString &a, const QString &b);

// A journal line for a folder a deployment made, and the test that tells it from a file line.
QString folderLine(const QString &folder);
bool isFolderLine(const QString &entry);

// The journal lies where users can write, and the uninstall may run with more rights than
// they have: an entry counts only when it is the folder's own path (in any form of its key)
// followed by a lexically clean relative path (no ".", "..", or empty component), or when
// it is the folder's Maya shelf file or Revit manifest (hosts/outsidefiles.h).
// Where the entry really leads is left to the confined delete, which never follows a link below
// the base folder.
EntryLocation locateEntry(const QString &entry, const QString &folder);
bool isEntryOfFolder(const QString &entry, const QString &folder);

} // namespace deploy
