#pragma once

class ClientSettings;
class CpuTypeProbe;

namespace driver {

// Deploys every target whose version.txt differs (every target when forced), writes each
// manager.cfg, ties fresh plug-ins into their application and records the client version.
// Returns the run status, starting from the one handed in. cpuType is the started CPU-type
// program whose output goes into manager.cfg.
int runInstallPhase(const ClientSettings &settings, CpuTypeProbe &cpuType, bool onlyWriteConfig, bool forceReinstall,
                    int runStatus);

} // namespace driver
