#pragma once

#include <QList>
#include <QString>

// One destination of one plug-in: the files of sourceFolder go to path + subFolder.
struct PluginTarget
{
    QString application; // the keyword as configured
    QString path;        // the application folder as configured
    QString subFolder;   // begins with "/" or is empty
    QString sourceFolder;
    int version = 0;

    QString destinationFolder() const { return path + subFolder; }
    // A keyword outside the catalogue has no plug-in, and its destination is the application's
    // own folder.
    bool inCatalogue() const { return !sourceFolder.isEmpty(); }
};

using PluginTargetList = QList<PluginTarget>;
