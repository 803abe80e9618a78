#pragma once

#include <QFlags>
#include <QList>
#include <QString>

// What an application needs beyond the copy of its plug-in folder and its manager.cfg. Its
// catalogue row lists them; each has its step in hosts/, which the install and the uninstall walk.
enum class HostStep : unsigned {
    MayaStartUp = 1u << 0,        // the block in userSetup.py, and the shelf the journal lists
    HoudiniEnvironment = 1u << 1, // the HOUDINI_PATH line in houdini.env
    RhinoRegistry = 1u << 2,      // the plug-in's registry values
    RevitManifest = 1u << 3,      // the add-in manifest in the Revit folder
    Cinema4DCleanUp = 1u << 4,    // old plug-in files go, in every install run
};
Q_DECLARE_FLAGS(HostSteps, HostStep)
Q_DECLARE_OPERATORS_FOR_FLAGS(HostSteps)

// One destination of one plug-in: the files of sourceFolder go to path + subFolder.
struct PluginTarget
{
    QString application; // the keyword as configured
    QString path;        // the application folder as configured
    QString subFolder;   // begins with "/" or is empty
    QString sourceFolder;
    int version = 0;
    HostSteps steps;
    bool isCinema4D = false; // manager.cfg names its paths with "\\", as Cinema 4D reads them

    QString destinationFolder() const { return path + subFolder; }
    // A keyword outside the catalogue has no plug-in, and its destination is the application's
    // own folder.
    bool inCatalogue() const { return !sourceFolder.isEmpty(); }
};

using PluginTargetList = QList<PluginTarget>;
