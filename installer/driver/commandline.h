#pragma once

#include <QString>
#include <QStringList>

namespace driver {

// pluginsetup [word [argument]]: the run mode is chosen from the first word alone.
enum class RunMode {
    Install,
    ConfigRefresh,   // "onlyWriteConfig"
    UninstallAll,    // "uninstallAllPlugins"
    ForcedReinstall, // "reinstall" or "\"reinstall\""
    SingleUninstall, // "uninstallPlugin" label
    LegacyRemoval,   // "at2uninstall" settings-file
};

struct CommandLine
{
    RunMode mode = RunMode::Install;
    QString argument; // the label or settings file of the two modes that take one
};

// arguments: the process arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

// "Maya 2022 (maya) C:/Users/user/Documents/maya/2022" -> "maya", "C:/Users/user/Documents/maya/2022".
struct PluginLabel
{
    QString keyword;
    QString applicationFolder;
};

PluginLabel splitPluginLabel(const QString &label);

} // namespace driver
