/*
 * Gives the file names for the system the program is built for: the choice falls at compile time,
 * and the plug-in path has a forward slash on Windows too.
 */
#include "platform/platformnames.h"

#include <QString>

namespace platform {

#ifdef Q_OS_WIN
QString launcherFileName() { return QStringLiteral("Skiff.exe"); }
QString cpuTypeFileName() { return QStringLiteral("cputype.exe"); }
QString pluginStarterRelativePath() { return QStringLiteral("plugins/PluginStarter.dll"); }
#else
QString launcherFileName() { return QStringLiteral("Skiff"); }
QString cpuTypeFileName() { return QStringLiteral("cputype"); }
QString pluginStarterRelativePath() { return QStringLiteral("plugins/libPluginStarter.so"); }
#endif

} // namespace platform
