#pragma once

// A file copy that is safe to interrupt, for deploying plug-in files.

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include "platform/filedescriptor.h"
#endif

class QByteArray;
class QString;

namespace safefiles {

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

// The same copy in two steps, so that the content can be made ready while other files take
// their turn: prepare() fills an unnamed file in destFolder (the source's bits, the folder's
// owner), which has no name and so vanishes with the process until link() gives it one, again
// never replacing anything and never following a link. False from prepare() tells nothing of
// why: the one-step copy then runs and decides. Holds one descriptor from prepare() to link()
// or destruction; prepare() may run on another thread than link().
class PreparedCopy
{
public:
    PreparedCopy() = default;
    ~PreparedCopy();
    PreparedCopy(const PreparedCopy &) = delete;
    PreparedCopy &operator=(const PreparedCopy &) = delete;

    bool prepare(int sourceFolder, const QByteArray &sourceName, int destFolder);
    bool isReady() const { return m_file.isValid(); }
    // Links the prepared content in under name and lets the descriptor go; false when the name
    // is taken or the link fails (the content is let go then too).
    bool link(int destFolder, const QByteArray &name);
    // Lets a prepared content go unlinked.
    void discard();

private:
    platform::FileDescriptor m_file;
};
#endif

} // namespace safefiles
