#pragma once

class QString;

namespace deploy {

// Results of the uninstall; failing to delete the journal or manager.cfg changes nothing.
enum UninstallResult : int {
    UninstallOk = 0,
    UninstallFileLeft = 2, // a listed file exists and cannot be deleted
};

// Removes what the journal of one destination folder lists, then the journal and manager.cfg.
// Returns 0, or 2 when a listed file exists and cannot be deleted.
int uninstallPlugin(const QString &folder);

} // namespace deploy
