#pragma once

// The texts that our integrations write into the user's start-up files, in one place: the
// install writes them and the uninstall recognises exactly them.

#include "installer/hosts/marker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace hosts {

// Maya: the text that recognises the block's path line, and the placeholders of the block file.
extern const char MayaPathCall[];
extern const char *const MayaPlaceholders[3];

// The folder as it goes into the block's Python source, inside u'...'.
QString escapedForPython(const QString &folder);
// A text of the block file with every placeholder replaced by escapedDestFolder.
QString filledBlockText(QString text, const QString &escapedDestFolder);
// The path line as the path update writes it: one leading tab, then the call.
QString mayaPathLine(const QString &escapedDestFolder);
// The record of the block (MayaBlockRecordFile, beside the backup) holds the exact bytes the
// integration wrote into userSetup.py, by which a later run finds its block even after the
// shipped block changed.
// The record lies where others may write: it counts only when it holds the marker and the
// block's path line for this folder, so it can only ever name a block of ours.
bool isMayaBlockRecord(const QByteArray &record, const QString &destFolder);

// Houdini: false for a folder that would end the quoted value, start a setting of its own or
// split into two search-path entries.
bool isSafeHoudiniFolder(const QString &folder);
// The line that puts folder in front of Houdini's search path and keeps the standard path ("&").
QString houdiniEnvLine(const QString &folder);
// The form without "&": written where the value it extends holds one already, and the form
// earlier installs wrote. The uninstall recognises both.
QString earlierHoudiniEnvLine(const QString &folder);

} // namespace hosts
