#pragma once

class QFile;
class QString;

namespace deploy {

// Results of copyFolder; callers treat every positive code as a failed deployment.
enum CopyResult : int {
    CopyOk = 0,
    CopyCannotRemoveOrOpenJournal = 1, // an old file stayed, or the journal cannot be written
    CopyMissingAfterCopy = 2,
    CopySourceMissing = 4,
};

// Copies source with its sub-folders into dest, replacing existing files, and lists every
// copied file in dest + "/uninstall.ini" (the journal, opened by the outer call).
// With onlyWriteConfig nothing is copied and the journal is left as it is.
int copyFolder(QFile &journal, bool onlyWriteConfig, const QString &source, const QString &dest,
               bool isRecursion);

} // namespace deploy
