#pragma once

// The uninstall's half of the Houdini environment integration: the marker and our
// HOUDINI_PATH line out of houdini.env, the user's bytes around them untouched.

#include <QByteArray>

class QString;

namespace safefiles {
class ConfinedFolder;
}

namespace hosts {

// The file in the plug-in folder houdiniFolder by which the uninstall knows that the
// integration created houdini.env: an empty houdini.env of the user's reads the same.
extern const char HoudiniCreationRecord[];
QString houdiniCreationRecord(const QString &houdiniFolder);

// envBytes without the first marker line that is followed by our line for houdiniFolder (in
// this or the earlier form), and without the line break the integration wrote before the
// marker; removed tells whether there was such a block.
QByteArray withoutHoudiniBlock(const QByteArray &envBytes, const QString &houdiniFolder, bool &removed);

// Undoes editHoudiniEnv(houdiniFolder, envFile). A file left empty is removed only when
// createdByIntegration says the integration made it.
void removeHoudiniEnv(const QString &houdiniFolder, const QString &envFile, bool createdByIntegration);
// The same for the file name in a folder the caller holds open.
void removeHoudiniEnv(const QString &houdiniFolder, safefiles::ConfinedFolder &envFolder, const QString &name,
                      bool createdByIntegration);

} // namespace hosts
