#include "installer/driver/commandline.h"

namespace driver {

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine commandLine;
    if (arguments.isEmpty())
        return commandLine;

    const QString &word = arguments.at(0);
    // These two need their argument; without one the run is a plain install.
    if (arguments.size() >= 2) {
        if (word == QLatin1String("at2uninstall"))
            return {RunMode::LegacyRemoval, arguments.at(1)};
        if (word == QLatin1String("uninstallPlugin"))
            return {RunMode::SingleUninstall, arguments.at(1)};
    }
    if (word == QLatin1String("onlyWriteConfig"))
        commandLine.mode = RunMode::ConfigRefresh;
    else if (word == QLatin1String("uninstallAllPlugins"))
        commandLine.mode = RunMode::UninstallAll;
    else if (word == QLatin1String("reinstall") || word == QLatin1String("\"reinstall\""))
        commandLine.mode = RunMode::ForcedReinstall;
    return commandLine;
}

PluginLabel splitPluginLabel(const QString &label)
{
    const int lastClose = label.lastIndexOf(QLatin1Char(')'));
    const QString beforeClose = lastClose < 0 ? label : label.left(lastClose);
    const int firstOpen = beforeClose.indexOf(QLatin1Char('('));
    // Without ")" the folder starts at index 1: the label without its first character.
    return {beforeClose.mid(firstOpen + 1), label.mid(lastClose + 2)};
}

} // namespace driver
