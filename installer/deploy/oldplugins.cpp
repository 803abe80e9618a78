#include "installer/deploy/oldplugins.h"

#include "installer/log/pluginlog.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereplace.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace deploy {

namespace {

// Compared exactly and case-sensitively; order and repeats carry no meaning.
const QStringList &oldPluginFileNames()
{
    static const QStringList names = QStringLiteral(
        "manager.cfg,tolvan.mse,tolvan_main.ms,dummy.jpg,c4d_symbols.h,dlg_tolvan.res,dlg_about.res,"
        "c4d_strings.str,dlg_about.str,dlg_tolvan.str,farm.pyc,farm_old.pyc,farm_old2.pyc,logo.jpg,"
        "utils.pyc,utils_old.pyc,utils_old2.pyc,validator.pyc,validator_old.pyc,val_general.pyc,"
        "val_general_old.pyc,val_general_old2.pyc,val_rendersettings.pyc,val_rendersettings_old.pyc,"
        "val_rendersettings_old2.pyc,val_texture.pyc,val_texture_old.pyc,val_texture_old2.pyc,"
        "val_vray.pyc,val_vray_old.pyc,val_vray_old2.pyc,__init__.py,Farm.cdl,Farm.cdl64,Farm10.dylib,"
        "Farm11.cdl,Farm11.cdl64,Farm11.dylib,Farm12.cdl,Farm12.cdl64,Farm12.dylib,farm.p,farm64.p,"
        "dummy.vrmesh,tolvan.py,tolvan.xpm,tolvandlg.pyc,tolvandlg_old.pyc,tolvandlg_old2.pyc,"
        "tolvanlive.pyc,tolvanlive_old.pyc,tolvanlive_old2.pyc,tolvan_userSetup.py,tolutils.pyc,"
        "tolutils_old.pyc,tolutils_old2.pyc,validator_old2.pyc,val_arnold.pyc,val_arnold_old.pyc,"
        "val_arnold_old2.pyc,val_fr.pyc,val_fr_old.pyc,val_fr_old2.pyc,val_maxwell.pyc,val_maxwell_old.pyc,"
        "val_maxwell_old2.pyc,val_mental.pyc,val_mental_old.pyc,val_mental_old2.pyc,modo.jpg,"
        "modofiletools.pyc,modofiletools_old.pyc,farm.js,tolvan.js,tolvan_main.js")
        .split(',');
    return names;
}

// Far above any settings file of the older client (a few application paths): a larger one is
// not read on, and counts as one that cannot be read.
constexpr qint64 MaxOldSettingsSize = 16 * 1024 * 1024;

// Where an application's old plug-in lived, and whether the walk may enter sub-folders.
struct OldPluginLocation
{
    QString folder;
    bool withSubFolders = true;
};

struct OldFolderRow
{
    const char *keywords[2];
    const char *folder; // below the folder of the application path; null: Blender's rule
    bool withSubFolders;
};

// Tested in this order; the first row with a keyword anywhere in the lower-cased path decides.
const OldFolderRow oldFolderRows[] = {
    {{"cinema", "c4d"}, "/Plugins/Tolvan", true},
    {{"3ds", nullptr}, "/scripts/startup/tolvan", true},
    {{"maya", nullptr}, "/scripts/Tolvan", true},
    // XSI's Plugins folder is shared with other vendors' plug-ins, whose generic file names
    // ("__init__.py", "utils.pyc", ...) are on our list: only its own level is ours to clean.
    {{"xsi", nullptr}, "/Plugins", false},
    {{"lightwav", "layout"}, "/Plugins/Tolvan", true},
    {{"modo", nullptr}, "/tolvan", true},
    {{"blender", nullptr}, nullptr, true},
};

bool rowMatches(const OldFolderRow &row, const QString &lowerPath)
{
    for (const char *keyword : row.keywords) {
        if (keyword && lowerPath.contains(QLatin1String(keyword)))
            return true;
    }
    return false;
}

OldPluginLocation oldPluginLocation(const QString &applicationPath)
{
    const QString lowerPath = applicationPath.toLower();
    for (const OldFolderRow &row : oldFolderRows) {
        if (!rowMatches(row, lowerPath))
            continue;
        if (!row.folder)
            return {oldBlenderPluginFolder(applicationPath), row.withSubFolders};
        return {QFileInfo(applicationPath).absolutePath() + row.folder, row.withSubFolders};
    }
    return {};
}

// The value of a "path" line: the text after the first "=", or the whole line without one.
QString pathLineValue(const QString &line)
{
    const int equals = line.indexOf('=');
    return (equals < 0 ? line : line.mid(equals + 1)).trimmed();
}

QList<OldPluginLocation> findOldPluginLocations(const QString &settingsFile)
{
    QList<OldPluginLocation> locations;
    // Only a regular file is read, so a FIFO or device named here never holds the run, and a
    // link only as far as it is safe to follow for an elevated run.
    QByteArray content;
    const safefiles::FileResult read =
        safefiles::readWholeFile(settingsFile, safefiles::LinkRule::FollowTrustedLink, content, nullptr, MaxOldSettingsSize);
    if (!read.ok())
        return locations;
    // No codec: the older client wrote this file in the local 8-bit encoding.
    QTextStream stream(content);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (!line.startsWith(QLatin1String("path")))
            continue;
        const OldPluginLocation location = oldPluginLocation(pathLineValue(line));
        if (!location.folder.isEmpty() && QFile::exists(location.folder))
            locations.append(location);
    }
    return locations;
}

} // namespace

LegacyRemovalResult runLegacyRemoval(const QString &settingsFile)
{
    const LegacyRemovalResult status = removeOldPlugins(settingsFile);
    qDebug() << int(status);
    if (status > deploy::LegacyRemovalOk)
        pluginlog::writePluginError("Removal of old plugins failed, please remove manually.");
    return status;
}

LegacyRemovalResult removeOldPlugins(const QString &settingsFile)
{
    LegacyRemovalResult result = deploy::LegacyRemovalOk;
    const QList<OldPluginLocation> locations = findOldPluginLocations(settingsFile);
    const auto isOldName = [](const QString &name) { return oldPluginFileNames().contains(name); };
    for (const OldPluginLocation &location : locations) {
        // The old folder itself is never entered through a link, nor is any folder below it,
        // and each file goes as the walk meets it, so nothing can be swapped in between.
        safefiles::ConfinedFolder folder(location.folder);
        if (folder.removeMatchingFiles(isOldName, location.withSubFolders) > 0)
            result = deploy::LegacyRemovalFileLeft;
    }
    return result;
}

QStringList findOldPluginFolders(const QString &settingsFile)
{
    QStringList folders;
    const QList<OldPluginLocation> locations = findOldPluginLocations(settingsFile);
    for (const OldPluginLocation &location : locations)
        folders.append(location.folder);
    return folders;
}

QString oldPluginFolder(const QString &applicationPath)
{
    return oldPluginLocation(applicationPath).folder;
}

QString oldBlenderPluginFolder(const QString &applicationPath)
{
    const QString parent = QFileInfo(applicationPath).absolutePath();
    // Only the highest existing version folder counts, even when it holds no old plug-in.
    for (int minor = 99; minor >= 58; --minor) {
        const QString candidate = parent + QString("/2.%1").arg(minor);
        if (QFile::exists(candidate))
            return candidate + "/scripts/startup/atolvan";
    }
    return {};
}

} // namespace deploy
