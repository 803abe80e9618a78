#include "installer/deploy/oldplugins.h"
#include "installer/deploy/uninstall.h"

#include <QDebug>

// Not built yet: every uninstall flow reports failure rather than claim it removed anything.
namespace {
constexpr int NotAvailable = 2;
}

int uninstallPlugin(const QString &) { return NotAvailable; }
int uninstallSinglePlugin(const QString &, const QString &) { return NotAvailable; }
int runUninstallPhase(const PluginTargetList &) { return NotAvailable; }
int runLegacyRemoval(const QString &) { return NotAvailable; }
int removeOldPlugins(const QString &) { return NotAvailable; }
QStringList findOldPluginFolders(const QString &) { return {}; }
QString oldPluginFolder(const QString &) { return {}; }
QString oldBlenderPluginFolder(const QString &) { return {}; }
