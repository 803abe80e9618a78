#pragma once

// The uninstall's half of the Maya start-up script integration: our block out of userSetup.py,
// the user's bytes around it untouched, and the backup gone once it is no longer needed.

#include <QByteArray>
#include <QList>
#include <QStringList>

class QString;

namespace hosts {

struct MayaFolders;

// The lines an integration of destFolder leaves in userSetup.py from the block file's lines:
// as the first integration appends them, and as a path update leaves them.
QList<QStringList> mayaBlockForms(const QStringList &blockLines, const QString &destFolder);

// userBytes without the first block of ours (the marker line and the lines after it, line for
// line as an integration of destFolder wrote them); removed tells whether there was one.
QByteArray withoutMayaBlock(const QByteArray &userBytes, const QStringList &blockLines, const QString &destFolder,
                            bool &removed);

// Undoes copyMayaUserSetup(setupFile, destFolder) before the journal's replay removes the block
// file. A block the user edited stays; so does a backup that differs from the user's file.
void removeMayaUserSetup(const QString &setupFile, const QString &destFolder);
// The same through the folders the caller holds.
void removeMayaUserSetup(const QString &setupFile, const MayaFolders &folders);

} // namespace hosts
