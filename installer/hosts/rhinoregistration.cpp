/*
 * Writes and removes the registry values that tie the plug-in to an installed host application,
 * and copies two plug-in files in the same step. Registration and removal derive the version
 * suffixes from the target's path and walk the same table of places, so for one path they reach
 * the same keys. Removal also compares the stored FileName with the destination folder before it
 * touches a key. The step object at the end connects this to the installer: tieIn registers and
 * then copies, untieAfterReplay unregisters.
 */
#include "installer/hosts/rhinoregistration.h"

#include "installer/hosts/hoststep.h"
#include "platform/pathcase.h"
#include "safefiles/confineddelete.h"
#include "platform/registry.h"

#include <QDebug>
#include <QRegularExpression>

namespace hosts {

namespace {

using platform::RegistryHive;
using platform::RegistryView;

const char PluginId[] = "5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";
const char PluginName[] = "Tolvan";
const char OldestKey[] = "5.0x64";
constexpr int FirstVersionWithOwnKey = 6;

struct Place
{
    RegistryHive hive;
    RegistryView view;
    const char *root; // below the hive, up to the version key
};

// The machine-wide places need administrator rights; without them their writes fail silently.
const Place places[] = {
    {RegistryHive::LocalMachine, RegistryView::Process, "SOFTWARE\\McNeel\\Rhinoceros\\"},
    {RegistryHive::CurrentUser, RegistryView::Process, "Software\\McNeel\\Rhinoceros\\"},
    {RegistryHive::LocalMachine, RegistryView::Native64, "SOFTWARE\\McNeel\\Rhinoceros\\"},
};

QString pluginKey(const Place &place, const QString &suffix)
{
    return QLatin1String(place.root) + suffix + "\\Plug-ins\\" + QLatin1String(PluginId);
}

} // namespace

int rhinoMajorVersion(const QString &applicationFolder)
{
    // The lookahead rejects a longer number instead of cutting it short: in "Rhino 2024" neither
    // 202, 20 nor 2 is followed by a non-digit, so nothing matches and the result stays 0.
    static const QRegularExpression versioned(QStringLiteral("Rhino ([0-9]{1,3})(?![0-9])"));
    int major = 0;
    QRegularExpressionMatchIterator it = versioned.globalMatch(applicationFolder);
    while (it.hasNext())
        major = it.next().captured(1).toInt(); // the last one: the folder closest to the application
    return major;
}

QStringList rhinoPluginKeySuffixes(const QString &applicationFolder)
{
    QStringList suffixes = {QLatin1String(OldestKey)};
    const int major = rhinoMajorVersion(applicationFolder);
    // A path without a version number gives 0 and ends up with the oldest key alone, as "Rhino 5"
    // does.
    if (major >= FirstVersionWithOwnKey)
        suffixes.append(QString::number(major) + ".0");
    return suffixes;
}

void registerRhinoPlugin(const PluginTarget &target)
{
    const platform::RegistryStrings values = {{"Name", PluginName},
                                              {"FileName", target.destinationFolder() + "/Tolvan.rhp"}};
    const QStringList suffixes = rhinoPluginKeySuffixes(target.path);
    // Each place gets each suffix, so "Rhino 7" leads to six keys (three places, two suffixes) and
    // "Rhino 5" to three.
    for (const Place &place : places) {
        for (const QString &suffix : suffixes)
            platform::setRegistryStrings(place.hive, place.view, pluginKey(place, suffix), values);
    }
}

void unregisterRhinoPlugin(const PluginTarget &target)
{
    // The closing slash keeps a sibling folder with a longer name from matching: "C:/A/Plug/" is
    // no prefix of "C:/A/Plug2/Tolvan.rhp". Registration puts the same slash before the file name.
    const QString folderPrefix = target.destinationFolder() + "/";
    const QStringList suffixes = rhinoPluginKeySuffixes(target.path);
    for (const Place &place : places) {
        for (const QString &suffix : suffixes) {
            const QString key = pluginKey(place, suffix);
            const QString fileName = platform::registryString(place.hive, place.view, key, "FileName");
            // Another folder's registration (a second Rhino, a later install) is not ours to undo.
            if (fileName.isNull() || !fileName.startsWith(folderPrefix, platform::PathCase))
                continue;
            // Only these two values are named. Whether it worked is judged by reading FileName
            // back.
            platform::removeRegistryValues(place.hive, place.view, key, {"Name", "FileName"});
            // Without administrator rights the machine-wide values stay; the run goes on.
            if (platform::registryString(place.hive, place.view, key, "FileName").isNull())
                qDebug() << "removed Rhino plugin registration:" << key;
            else
                qDebug() << "could not remove Rhino plugin registration:" << key;
        }
    }
}

namespace {

class RhinoRegistry : public ApplicationStep
{
public:
    TieIn tieIn(deploy::PluginFolder &folder) const override
    {
        const PluginTarget &target = folder.target();
        registerRhinoPlugin(target);
        // The deployment has normally placed both already; a copy never replaces them.
        safefiles::ConfinedFolder &destFolder = folder.pluginFolder();
        destFolder.copyFileInto(target.sourceFolder + "/Tolvan.rhp", QStringLiteral("Tolvan.rhp"));
        destFolder.copyFileInto(target.sourceFolder + "/Tolvan_tb.rui", QStringLiteral("Tolvan_tb.rui"));
        return TieIn::Done;
    }

    void untieAfterReplay(const PluginTarget &target) const override { unregisterRhinoPlugin(target); }
};

} // namespace

const ApplicationStep &rhinoRegistryStep()
{
    // Built on the first call and shared by all callers, so the returned reference stays valid
    // until static destruction.
    static const RhinoRegistry step;
    return step;
}

} // namespace hosts
