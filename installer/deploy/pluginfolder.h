#pragma once

// One plug-in destination, opened once per target, through which every step of the target
// reads and writes: the installed version, manager.cfg, the deployment with its journal, the
// application's integration, the version mark and the uninstall.
//
// The installer may run elevated over folders that other accounts own, and any of them may
// replace a folder of the chain by a link, or swap one in while the run works. So the chain is
// opened once, from the configured application folder down, and every link on it (the
// application folder itself included) is followed only when it belongs to the running account,
// to the owner of what it leads to or to the superuser; the folders are then held open and every file is named
// from its held folder, never reached by its path again. A folder swapped for a link after it
// was opened is not the one acted in, and a link that fails the rule refuses the whole target.

#include "installer/catalogue/plugintarget.h"
#include "installer/deploy/copyfolder.h"
#include "installer/deploy/uninstall.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace safefiles {
class ConfinedFolder;
struct FileResult;
}

namespace deploy {

// The names of the plug-in folder's own files, spelled once here; the deployment and uninstall
// pieces that PluginFolder is made of name them by these. The applications' steps in hosts/
// keep theirs (the block file, the backup, the creation record) beside their texts.
extern const char VersionFileName[]; // the plug-in's version; it arrives last and marks it current
extern const char ConfigFileName[];  // manager.cfg, what the plug-in learns about the client
extern const char JournalFileName[]; // the uninstall journal

// A removal undoes everything; the uninstall half of a reinstall leaves the Maya block in the
// user's userSetup.py for the install half to find.
enum class UninstallFor { Removal, Reinstall };

class PluginFolder
{
public:
    // Opens what exists of the chain of target; nothing is made.
    explicit PluginFolder(const PluginTarget &target);
    ~PluginFolder();
    PluginFolder(const PluginFolder &) = delete;
    PluginFolder &operator=(const PluginFolder &) = delete;

    const PluginTarget &target() const { return m_target; }
    // The destination folder as the target names it: the text of journal entries and log lines.
    QString path() const { return m_target.destinationFolder(); }
    // A link on the chain that may not be followed; nothing of the target is then touched.
    bool isRefused() const { return !m_refusedLink.isEmpty(); }
    QString refusedLink() const { return m_refusedLink; }
    // The plug-in folder is open.
    bool exists() const;

    // Opens the chain again where it was missing (another target of the run may have made it).
    bool look();
    // The plug-in folder is still the entry of its parent that was opened; false (logged) when
    // it was swapped for a link or another folder since, which fails the step that asks.
    bool inPlace() const;

    // Makes what is missing of the chain (each new folder given the owner of the folder it is
    // made in); a link in the plug-in folder's own place is removed as a link first. True when
    // the plug-in folder is open afterwards; otherwise makeFailure() is the system's reason.
    bool make();
    QString makeFailure() const { return m_makeFailure; }

    // The number on version.txt's first line; -1 when it is missing, unreadable or no number.
    int installedVersion() const;
    safefiles::FileResult readConfig(QByteArray &content, qint64 maxSize) const;
    // Replaces manager.cfg with content (a link or FIFO at its name is replaced, never followed).
    safefiles::FileResult writeConfig(const QByteArray &content) const;
    QString configPath() const;

    // copyFolder from source into the plug-in folder, its journal included.
    CopyResult deploy(const QString &source, OutsideFile outsideFile = nullptr);
    // The last step of a deployment: source's version.txt, which marks the plug-in current.
    CopyResult markCurrent(const QString &source);

    // Undoes the deployment in two halves, with the application's steps between them (what
    // they read, as the Maya block file, is journaled). The first makes the plug-in no longer
    // current; false when the folder is refused or was swapped, and nothing may be undone. The
    // second replays the journal and removes our emptied folders.
    bool startUninstall();
    UninstallResult finishUninstall();

    // The held folders, for the applications' steps that act in them.
    safefiles::ConfinedFolder &pluginFolder() const;
    safefiles::ConfinedFolder &applicationFolder() const;
    // The folder of the target's start-up file above the plug-in folder (Maya's userSetup.py).
    safefiles::ConfinedFolder &startUpFolder() const;

private:
    void open(bool make);

    PluginTarget m_target;
    QString m_refusedLink;
    QString m_makeFailure;
    std::unique_ptr<safefiles::ConfinedFolder> m_application;
    // The folder that holds the plug-in folder when that is not the application folder (Maya's
    // scripts folder, which holds userSetup.py); closed otherwise.
    std::unique_ptr<safefiles::ConfinedFolder> m_parent;
    // Unused (closed) when the plug-in folder is the application folder itself (an empty sub-folder).
    std::unique_ptr<safefiles::ConfinedFolder> m_plugin;
    bool m_madeNow = false;
};

} // namespace deploy
