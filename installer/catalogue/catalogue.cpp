/*
 * Turns an application keyword and its configured path into the list of places its plug-in is
 * copied to. A table row gives the sub-folder, payload folder, version key and extra steps. 3dsmax
 * skips the table and yields one target per language, while maya has its payload folder chosen
 * again by the year in the path. Versions come from the settings; payload folders lie under
 * plugins/ in the application folder.
 */
#include "installer/catalogue/catalogue.h"

#include "client/clientfolder.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <iterator>

namespace catalogue {

namespace {

// subFolder is appended to the configured path as it stands, so it starts with a slash or is
// empty; sourceSubFolder follows a slash already, so it has none in front.
struct CatalogueRow
{
    const char *keyword;
    const char *subFolder;
    const char *sourceSubFolder;
    const char *versionKey;
    HostSteps steps;
    bool isCinema4D;
};

// Every character matters: these are the folders the plug-ins are found in.
const CatalogueRow catalogueRows[] = {
    {"c4d", "/plugins/tolvan", "Cinema4D", "plugins/versionCinema4d", HostStep::Cinema4DCleanUp, true},
    {"c4d14", "/plugins/tolvan", "Cinema4D14", "plugins/versionCinema4d14", {}, true},
    {"c4d21", "/plugins/tolvan", "Cinema4D21", "plugins/versionCinema4d21", {}, true},
    {"blender", "/scripts/startup/atolvan", "Blender", "plugins/versionBlender", {}, false},
    {"blender28", "/scripts/startup/atolvan", "Blender28", "plugins/versionBlender28", {}, false},
    {"blender30", "/scripts/startup/atolvan", "Blender30", "plugins/versionBlender30", {}, false},
    {"xsi", "/Application/Plugins/tolvan", "xsi", "plugins/versionXSI", {}, false},
    {"lightwave", "/Plugins/tolvan", "lightwave", "plugins/versionLightwave", {}, false},
    {"maya", "/scripts/tolvan", "maya_ML3/maya", "plugins/versionMaya", HostStep::MayaStartUp, false},
    {"modo", "/Scripts/tolvan", "modo", "plugins/versionModo", {}, false},
    {"rhino", "/Plug-ins/Tolvan", "rhino", "plugins/versionRhino", HostStep::RhinoRegistry, false},
    {"revit", "/Plugins/tolvan", "revit", "plugins/versionRevit", HostStep::RevitManifest, false},
    {"houdini", "/Plugins/tolvan", "houdini", "plugins/versionHoudini", HostStep::HoudiniEnvironment, false},
    {"sketchup", "", "sketchup", "plugins/versionSketchup", {}, false},
    {"clarisse", "/tolvan", "clarisse", "plugins/versionClarisse", {}, false},
};

const char *const maxLanguages[] = {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"};

// Ascending order matters: mayaSourceFolder() lets the last match win.
const char *const mayaYears[] = {"2022", "2023", "2024", "2025", "2026", "2027", "2028", "2029", "2030"};

PluginTargetList maxTargets(PluginTarget target, const QString &pluginRoot, const QSettings &settings)
{
    target.sourceFolder = pluginRoot + "3ds";
    // QSettings drops the leading slash, so this key has the same form as those in the table; a
    // missing value gives 0.
    target.version = settings.value("/plugins/version3ds").toInt();
    PluginTargetList targets;
    for (const char *language : maxLanguages) {
        // With path /x, DEU goes to /x/DEU/scripts/startup/tolvan; only this field differs between
        // the targets.
        target.subFolder = QStringLiteral("/") + language + "/scripts/startup/tolvan";
        targets.append(target);
    }
    return targets;
}

// The highest listed year found anywhere in the path picks the start-up template folder.
QString mayaSourceFolder(const QString &path, const QString &pluginRoot)
{
    QString sourceFolder = pluginRoot + "maya_ML3/maya";
    for (const char *year : mayaYears) {
        // There is no break, so a later match replaces an earlier one: /2022/maya/2024 first gives
        // maya2022, then maya2024. With no match, as for 2020, the unnumbered folder stays.
        if (path.indexOf(QLatin1String(year)) >= 0)
            sourceFolder = pluginRoot + "maya_ML3/maya" + year;
    }
    return sourceFolder;
}

} // namespace

PluginTargetList pluginTargets(const QString &application, const QString &path)
{
    const std::unique_ptr<QSettings> settings = client::openSettings(); // versions only, never written
    // The targets keep the version as a plain int, so the settings can close on return.
    return pluginTargets(application, path, *settings);
}

PluginTargetList pluginTargets(const QString &application, const QString &path, const QSettings &versions)
{
    PluginTarget target;
    target.application = application;
    target.path = path;
    // Stays for a keyword that matches nothing below; its sourceFolder stays empty too, which
    // makes inCatalogue() false.
    target.version = catalogue::UnknownApplicationVersion;
    const QString pluginRoot = client::applicationFolder() + "/plugins/";

    qDebug() << "applicationName" << application;
    qDebug() << "path" << path;

    if (application == QLatin1String("3dsmax"))
        return maxTargets(target, pluginRoot, versions);

    const auto row = std::find_if(std::begin(catalogueRows), std::end(catalogueRows),
                                  [&](const CatalogueRow &r) { return application == QLatin1String(r.keyword); });
    if (row != std::end(catalogueRows)) {
        target.subFolder = QLatin1String(row->subFolder);
        target.sourceFolder = pluginRoot + row->sourceSubFolder;
        // A missing or non-numeric version becomes 0, which stays distinct from
        // UnknownApplicationVersion.
        target.version = versions.value(QLatin1String(row->versionKey)).toInt();
        target.steps = row->steps;
        target.isCinema4D = row->isCinema4D;
        if (application == QLatin1String("maya"))
            target.sourceFolder = mayaSourceFolder(path, pluginRoot);
    } else {
        // Keywords are compared exactly: "Houdini" is none.
        qDebug() << "application keyword not in the catalogue:" << application;
    }
    return {target};
}

} // namespace catalogue
