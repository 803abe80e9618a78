#pragma once

class ClientSettings;

namespace driver {

// Deploys every target whose version.txt differs (every target when forced), writes each
// manager.cfg, ties fresh plug-ins into their application and records the client version.
// Returns the run status, starting from the one handed in: a RunStatus, or the uninstall's
// UninstallResult that a reinstall starts from when nothing failed after it.
int runInstallPhase(const ClientSettings &settings, bool onlyWriteConfig, bool forceReinstall, int runStatus);

} // namespace driver
