#pragma once

// What both programs know of the application folder they ship in: the two never talk to each
// other and meet only there, in its settings.ini.

#include <QString>

#include <memory>

class QSettings;

namespace client {

// The client version that pluginsetup records and PluginStarter shows.
inline constexpr char Version[] = "2.3.10";

// settings.ini beside the running program.
QString settingsFilePath();

// settings.ini as every reader opens it: INI format, UTF-8. Nothing ever writes through it.
std::unique_ptr<QSettings> openSettings();

} // namespace client
