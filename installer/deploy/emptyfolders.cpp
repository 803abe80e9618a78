#include "installer/deploy/emptyfolders.h"

#include <QDir>
#include <QFileInfo>

namespace deploy {

namespace {

// Removes one folder if it is empty; the system call itself refuses a folder that is not.
bool removeFolderIfEmpty(const QString &folder)
{
    return QDir().rmdir(folder);
}

// True when folder is gone afterwards.
bool removeBelow(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool empty = true;
    for (const QString &name : names) {
        const QString path = folder + "/" + name;
        const QFileInfo child(path);
        if (child.isSymLink() || !child.isDir() || !removeBelow(path))
            empty = false;
    }
    return empty && removeFolderIfEmpty(folder);
}

} // namespace

void removeEmptyFolders(const QString &folder)
{
    removeBelow(folder);
}

} // namespace deploy
