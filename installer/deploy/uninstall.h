#pragma once

class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace deploy {

// Results of the uninstall; failing to delete the journal or manager.cfg changes nothing.
enum UninstallResult : int {
    UninstallOk = 0,
    UninstallFileLeft = 2, // a listed file exists and cannot be deleted
};

// Removes what the journal of one destination folder lists, then the journal and manager.cfg.
// Returns UninstallOk, or UninstallFileLeft when a listed file exists and cannot be deleted.
UninstallResult uninstallPlugin(const QString &folder);
// The same in a folder held open (a folder text with a "/").
UninstallResult uninstallPlugin(safefiles::ConfinedFolder &folder);

} // namespace deploy
