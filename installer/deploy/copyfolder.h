#pragma once

class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace deploy {

// Results of copyFolder; callers treat every positive code as a failed deployment.
enum CopyResult : int {
    CopyOk = 0,
    CopyCannotRemoveOrOpenJournal = 1, // an old file stayed, or the journal cannot be written
    CopyMissingAfterCopy = 2,
    CopySourceMissing = 4,
};

// Copies source with its sub-folders into dest, replacing existing files, and lists every
// copied file in dest + "/uninstall.ini" (the journal, open only while the call runs). It
// first removes what the previous journal lists. It lists the top-level version.txt in
// its place but leaves the file itself to deployVersionFile. Nothing below dest is reached
// through a link: a link where a file or folder goes is removed as a link.
// In an application's own folder, shared with other vendors (SketchUp's Plugins), the journal
// also lists the sub-folders the deployment makes, and keeps listing those an earlier one made
// or filled, so that the uninstall removes them once empty.
// A file of the plug-in that its application makes outside the plug-in folder (Maya's shelf,
// hosts/) is listed after the files of each folder level: outsideFile gives its path for the
// level's destination folder.
// Files in a sub-folder whose name holds "tolvan_uninstall", and files whose own name holds it,
// are copied but not listed, so that the uninstall leaves them.
enum class MadeFolders { Unlisted, Journaled };
using OutsideFile = QString (*)(const QString &levelFolder);
CopyResult copyFolder(const QString &source, const QString &dest, MadeFolders madeFolders = MadeFolders::Unlisted,
                      OutsideFile outsideFile = nullptr);
// The same into a destination folder held open (madeNow: this run made it, so it holds nothing
// yet); its path is the text of the journal's entries and of the log lines.
CopyResult copyFolder(const QString &source, safefiles::ConfinedFolder &folder, bool madeNow,
                      MadeFolders madeFolders = MadeFolders::Unlisted, OutsideFile outsideFile = nullptr);
// The line every deployment's log starts with, also where the run copies nothing.
void logCopyFolderCall(const QString &source, const QString &dest);

// The last step of a deployment, once its files, its manager.cfg and its application step
// have succeeded: copies source's version.txt into dest, which marks the plug-in current.
// A source without a version file gives CopyOk.
CopyResult deployVersionFile(const QString &source, const QString &dest);
CopyResult deployVersionFile(const QString &source, safefiles::ConfinedFolder &folder);

} // namespace deploy
