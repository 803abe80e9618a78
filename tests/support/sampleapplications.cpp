#include "tests/support/sampleapplications.h"

#include <QtGlobal>

const QList<SampleApplication> &sampleApplications()
{
    static const QList<SampleApplication> applications = {
        {"3dsmax", "3dsMax2024", "/scripts/startup/tolvan", "version3ds", "12"},
        {"c4d", "Maxon/Cinema 4D R25", "/plugins/tolvan", "versionCinema4d", "9"},
        {"c4d14", "Maxon/Cinema 4D R14", "/plugins/tolvan", "versionCinema4d14", "9"},
        {"c4d21", "Maxon/Cinema 4D R21", "/plugins/tolvan", "versionCinema4d21", "9"},
        {"blender", "Blender/2.79", "/scripts/startup/atolvan", "versionBlender", "6"},
        {"blender28", "Blender/2.93", "/scripts/startup/atolvan", "versionBlender28", "6"},
        {"blender30", "Blender/3.6", "/scripts/startup/atolvan", "versionBlender30", "6"},
        {"xsi", "Softimage", "/Application/Plugins/tolvan", "versionXSI", "4"},
        {"lightwave", "LightWave", "/Plugins/tolvan", "versionLightwave", "5"},
        {"maya", "maya/2024", "/scripts/tolvan", "versionMaya", "15"},
        {"modo", "Modo", "/Scripts/tolvan", "versionModo", "5"},
        {"rhino", "Rhino", "/Plug-ins/Tolvan", "versionRhino", "8"},
        {"revit", "Revit", "/Plugins/tolvan", "versionRevit", "3"},
        {"houdini", "houdini20.0", "/Plugins/tolvan", "versionHoudini", "7"},
        {"sketchup", "SketchUp/Plugins", "", "versionSketchup", "4"},
        {"clarisse", "Clarisse", "/tolvan", "versionClarisse", "2"},
    };
    return applications;
}

const SampleApplication &sampleApplication(const char *keyword)
{
    for (const SampleApplication &application : sampleApplications()) {
        if (qstrcmp(application.keyword, keyword) == 0)
            return application;
    }
    qFatal("no sample application %s", keyword);
}

QByteArray sampleSettings(const QString &machine, const QList<SampleApplication> &applications)
{
    QByteArray ini = "[UserData]\nusername=artist\n[PathOptions]\nlocalProjectsFolder=/projects/artist\n[plugins]\n";
    for (const SampleApplication &a : applications)
        ini += QByteArray(a.versionKey) + "=" + a.version + "\n";
    ini += "[pluginpaths]\nsize=" + QByteArray::number(applications.size()) + "\n";
    int n = 1;
    for (const SampleApplication &a : applications) {
        const QByteArray index = QByteArray::number(n++);
        ini += index + "\\application=" + a.keyword + "\n" + index + "\\path=" + machine.toUtf8() + "/" + a.folder + "\n";
    }
    return ini;
}

QByteArray allSampleSettings(const QString &machine)
{
    return sampleSettings(machine, sampleApplications());
}

QStringList sampleDestinations(const QString &machine)
{
    QStringList destinations;
    for (const SampleApplication &a : sampleApplications()) {
        const QString folder = machine + "/" + a.folder;
        if (qstrcmp(a.keyword, "3dsmax") == 0) {
            for (const char *language : {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"})
                destinations << folder + "/" + language + a.subFolder;
        } else {
            destinations << folder + a.subFolder;
        }
    }
    return destinations;
}
