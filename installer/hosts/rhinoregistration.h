#pragma once

// Rhino finds our plug-in through registry values below its plug-in identity: registered after
// a fresh deployment, and removed again by the uninstall of the same folder.

#include "installer/catalogue/plugintarget.h"

#include <QStringList>

namespace hosts {

// The Rhino major version that applicationFolder names ("Rhino 7" gives 7), or 0 for none.
int rhinoMajorVersion(const QString &applicationFolder);

// The key paths below Software\McNeel\Rhinoceros that hold our values for a target in
// applicationFolder: always the 5.0x64 one; for Rhino 6 and later also the "<major>.0" one,
// from which those versions read their plug-ins.
QStringList rhinoPluginKeySuffixes(const QString &applicationFolder);

// Writes Name and FileName (the deployed .rhp) in every place Rhino reads them from.
void registerRhinoPlugin(const PluginTarget &target);

// Deletes those values wherever FileName points into the target's destination folder; values
// of another folder, and everything else below the keys, stay.
void unregisterRhinoPlugin(const PluginTarget &target);

} // namespace hosts
