#pragma once

#include <QString>
#include <QStringList>

// Removal of plug-in files of an earlier client generation, known only by their names.

// Run mode "at2uninstall": removes, logs the status and reports a failure to the user.
int runLegacyRemoval(const QString &settingsFile);

int removeOldPlugins(const QString &settingsFile);
QStringList findOldPluginFolders(const QString &settingsFile);
QString oldPluginFolder(const QString &applicationPath);
QString oldBlenderPluginFolder(const QString &applicationPath);
