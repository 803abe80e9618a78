#pragma once

#include "installer/catalogue/plugintarget.h"

class QSettings;

namespace catalogue {

// Version of a keyword outside the catalogue.
constexpr int UnknownApplicationVersion = -9999;

// The plug-in destinations of one configured application: six for "3dsmax" (one per
// language), one for every other keyword, known or not. Reads the shipped versions from
// the application folder's settings.ini.
PluginTargetList pluginTargets(const QString &application, const QString &path);
// The same, with the versions read from settings already open on settings.ini.
PluginTargetList pluginTargets(const QString &application, const QString &path, const QSettings &versions);

} // namespace catalogue
