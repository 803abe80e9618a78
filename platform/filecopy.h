#pragma once

// A file copy that is safe to interrupt, for deploying plug-in files.

#include <QtGlobal>

class QByteArray;
class QString;

namespace platform {

// Copies source to dest, as QFile::copy does: false when dest already exists (it is left as it
// was), when source cannot be read or when dest cannot be created. The copy keeps the source's
// permission bits. On Linux the content goes into an unnamed file in dest's folder that is linked
// in under dest only when complete, so a killed process leaves neither a partial dest nor a stray
// temporary file; and unlike QFile::copy there is no sync to disk per file.
bool copyFileNoReplace(const QString &source, const QString &dest);

#ifdef Q_OS_LINUX
// The same copy into the entry name of the open folder destFolder (a descriptor, O_PATH will
// do): dest's folder is not looked up again, and a link at name is never followed.
bool copyFileNoReplaceAt(const QString &source, int destFolder, const QByteArray &name);
// The same with the source named from its open folder sourceFolder (a descriptor, O_PATH will
// do), so that a deployment walks to each source folder once rather than once per file.
bool copyFileNoReplaceAt(int sourceFolder, const QByteArray &sourceName, int destFolder, const QByteArray &name);
#endif

} // namespace platform
