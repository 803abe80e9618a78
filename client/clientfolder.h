#pragma once

// What both programs know of the application folder they ship in: the two never talk to each
// other and meet only there, in its settings.ini.

#include <QString>

#include <memory>

class QSettings;

namespace client {

// The client version that pluginsetup records and PluginStarter shows.
inline constexpr char Version[] = "2.3.10";

// The application folder: the folder of the running program's own file, with "/" separators;
// empty where the system does not tell it. Known before the Qt application object exists, and
// the same for both programs and the PluginStarter library that Skiff loads.
QString applicationFolder();

// settings.ini in the application folder.
QString settingsFilePath();

// settings.ini as every reader opens it: INI format, UTF-8. Nothing ever writes through it.
std::unique_ptr<QSettings> openSettings();

} // namespace client
