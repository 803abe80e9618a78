#pragma once

#include "installer/hosts/hostresult.h"

#include <QByteArray>
#include <QString>

namespace safefiles {
class ConfinedFolder;
}

namespace hosts {

// The names the Maya integration keeps: the block file, the backup and the record of the block
// as written in the plug-in folder (the templates of the block file bear its name too), the
// start-up file in the folder above it.
extern const char MayaBlockFile[];
extern const char MayaBackupFile[];
extern const char MayaStartUpFile[];
extern const char MayaBlockRecordFile[];

// Where one Maya integration acts: folders the caller holds open, so that every file is named
// from the folder that was opened, never reached by its path again.
struct MayaFolders
{
    safefiles::ConfinedFolder &pluginFolder;  // the block file, the backup and the record
    safefiles::ConfinedFolder &startUpFolder; // userSetup.py, the folder above the plug-in folder
    QString destFolder;                      // the plug-in folder as the block names it
};

// The record of the block beside the backup, and where its bytes stand in userSetup.py: at is
// -1 when they do not, or when the record is not one of this folder's block (it lies where others
// may write, so it counts only when it holds the marker and the folder's path line).
struct RecordedBlock
{
    bool exists = false;
    QByteArray bytes;
    int at = -1;
};
RecordedBlock findRecordedBlock(const QByteArray &userSetup, const MayaFolders &folders);

// Merges the plug-in's start-up block (setupFile) into destFolder + "/../userSetup.py".
// Returns IntegrationOk on success or when nothing needs to change, IntegrationFailed on failure.
IntegrationResult copyMayaUserSetup(const QString &setupFile, const QString &destFolder);
// The same through the held folders: the block file is MayaBlockFile in the plug-in folder.
IntegrationResult copyMayaUserSetup(const MayaFolders &folders);

} // namespace hosts
