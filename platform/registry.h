#pragma once

// String values in the Windows registry. Elsewhere a stand-in of our own keeps each hive in
// a file under the user's configuration folder, so the callers run and can be checked there.

#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {

enum class RegistryHive { LocalMachine, CurrentUser };

enum class RegistryView {
    Process, // the running process's view, through QSettings' native format
    Native64 // the 64-bit view whatever the build, through the registry API directly
};

struct RegistryString
{
    QString name;
    QString data;
};
using RegistryStrings = QVector<RegistryString>;

// Sets the values under key ("\\"-separated, below the hive), creating missing keys.
// Failures (no administrator rights below HKEY_LOCAL_MACHINE) are silent.
void setRegistryStrings(RegistryHive hive, RegistryView view, const QString &key, const RegistryStrings &values);

// Deletes the values under key, then key itself when no value and no sub-key is left in it;
// its parents stay. Missing values count as deleted; failures (no administrator rights below
// HKEY_LOCAL_MACHINE) are silent.
void removeRegistryValues(RegistryHive hive, RegistryView view, const QString &key, const QStringList &names);

// One value as stored; a null QString when it is missing. Reading creates no key.
QString registryString(RegistryHive hive, RegistryView view, const QString &key, const QString &name);

// The stand-in's file for a hive; empty on Windows, where the real registry is used.
// The stand-in keeps one file per hive: like a 64-bit process, it sees a single view.
QString registryStandInFile(RegistryHive hive);

} // namespace platform
