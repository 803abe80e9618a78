#pragma once

// The one place where the shipped file names differ between Windows and other systems.

class QString;

namespace platform {

// "Skiff.exe" on Windows: the launcher that manager.cfg names and the update restart starts.
QString launcherFileName();
// "cputype.exe" on Windows: the client's CPU-type program beside pluginsetup.
QString cpuTypeFileName();
// "plugins/PluginStarter.dll" on Windows: the launcher's default plug-in library.
QString pluginStarterRelativePath();

} // namespace platform
