#pragma once

// The version of the client this installer belongs to: into version.txt and every manager.cfg.
inline constexpr char ClientVersion[] = "2.3.10";

// The installer's own version number; it is only logged.
inline constexpr int InstallerVersion = 28;
