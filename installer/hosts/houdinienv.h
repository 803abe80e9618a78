#pragma once

class QString;

namespace hosts {

// Keeps one HOUDINI_PATH line under the marker in envFile, with houdiniFolder in front.
// Returns 0 on success or when the line is current, 1 on failure.
int editHoudiniEnv(const QString &houdiniFolder, const QString &envFile);

} // namespace hosts
