#pragma once

#include <QString>
#include <QStringList>

// Removal of plug-in files of an earlier client generation, known only by their names.

namespace deploy {

enum LegacyRemovalResult : int {
    LegacyRemovalOk = 0,
    LegacyRemovalFileLeft = 1, // a found old file cannot be deleted
};

// Run mode "at2uninstall": removes, logs the status and reports a failure to the user.
LegacyRemovalResult runLegacyRemoval(const QString &settingsFile);

// Deletes every file with an old plug-in name below the old folders the settings file names.
LegacyRemovalResult removeOldPlugins(const QString &settingsFile);
// The existing old plug-in folders of the settings file's "path" lines, in line order.
QStringList findOldPluginFolders(const QString &settingsFile);
// The old plug-in folder of one application path, or an empty text.
QString oldPluginFolder(const QString &applicationPath);
// The Blender case: below the highest existing version folder 2.99 ... 2.58, or empty.
QString oldBlenderPluginFolder(const QString &applicationPath);

} // namespace deploy
