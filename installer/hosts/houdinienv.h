#pragma once

#include "installer/hosts/hostresult.h"

class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace hosts {

// Houdini's environment file, in the Houdini user folder.
extern const char HoudiniEnvFile[];

// Keeps one HOUDINI_PATH line under the marker in envFile, with houdiniFolder in front.
// Returns IntegrationOk on success or when the line is current, IntegrationFailed on failure.
IntegrationResult editHoudiniEnv(const QString &houdiniFolder, const QString &envFile);
// The same for the file name in a folder the caller holds open, which is never looked up again.
IntegrationResult editHoudiniEnv(const QString &houdiniFolder, safefiles::ConfinedFolder &envFolder,
                                 const QString &name);

} // namespace hosts
