#pragma once

class QString;

namespace platform {
class ConfinedFolder;
}

namespace hosts {

// Houdini's environment file, in the Houdini user folder.
extern const char HoudiniEnvFile[];

// Keeps one HOUDINI_PATH line under the marker in envFile, with houdiniFolder in front.
// Returns 0 on success or when the line is current, 1 on failure.
int editHoudiniEnv(const QString &houdiniFolder, const QString &envFile);
// The same for the file name in a folder the caller holds open, which is never looked up again.
int editHoudiniEnv(const QString &houdiniFolder, platform::ConfinedFolder &envFolder, const QString &name);

} // namespace hosts
