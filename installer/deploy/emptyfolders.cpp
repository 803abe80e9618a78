#include "installer/deploy/emptyfolders.h"

#include "installer/deploy/journalentry.h"
#include "installer/deploy/journalreplay.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace deploy {

namespace {

using safefiles::ConfinedFolder;

// The listing only proposes folders; each removal goes through the folder opened once, which
// never follows a link and removes a folder only while it is empty.
void removeDeepestFirst(ConfinedFolder &confined, QStringList relatives)
{
    std::sort(relatives.begin(), relatives.end(),
              [](const QString &a, const QString &b) { return a.count('/') > b.count('/'); });
    for (const QString &relative : qAsConst(relatives))
        confined.removeEmptyFolder(relative);
}

// Every folder below folder, relative to it, listed from the held folders (a link is never entered).
void collectFolders(ConfinedFolder &folder, const QString &relative, QStringList &found)
{
    for (const QString &name : folder.entryNames()) {
        if (safefiles::entryKind(folder, name) != safefiles::EntryKind::Folder)
            continue;
        const QString below = relative.isEmpty() ? name : relative + '/' + name;
        found.append(below);
        ConfinedFolder sub(folder, name);
        if (sub.isOpen())
            collectFolders(sub, below, found);
    }
}

} // namespace

void removeEmptyFoldersBelow(ConfinedFolder &folder)
{
    QStringList below;
    collectFolders(folder, QString(), below);
    removeDeepestFirst(folder, below);
}

void removeEmptyFolders(const QString &folder)
{
    {
        ConfinedFolder confined(folder);
        if (!confined.isOpen())
            return;
        QStringList below;
        QDirIterator walk(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            below.append(path.mid(folder.size() + 1));
        }
        removeDeepestFirst(confined, below);
        // Closed before the folder itself goes: on Windows the held folder cannot be deleted.
    }
    // The folder itself, from the application's folder above it, which may be a link the user made.
    const QFileInfo info(folder);
    ConfinedFolder(info.path(), ConfinedFolder::FolderLink::Follow).removeEmptyFolder(info.fileName());
}

QStringList journaledSubFolders(const QString &folder)
{
    ConfinedFolder confined(folder, ConfinedFolder::FolderLink::Follow);
    return journaledSubFolders(confined);
}

QStringList journaledSubFolders(ConfinedFolder &confined)
{
    const QString folder = confined.path();
    QBuffer journal;
    if (!openJournal(confined, journal))
        return {};
    QSet<QString> folders;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        addSubFolders(locateEntry(stream.readLine(), folder), folders);
    return QStringList(folders.cbegin(), folders.cend());
}

void removeEmptySubFolders(const QString &folder, const QStringList &subFolders)
{
    // An application's own folder: it may be a link the user made.
    ConfinedFolder confined(folder, ConfinedFolder::FolderLink::Follow);
    removeEmptySubFolders(confined, subFolders);
}

void removeEmptySubFolders(ConfinedFolder &folder, const QStringList &subFolders)
{
    if (folder.isOpen())
        removeDeepestFirst(folder, subFolders);
}

} // namespace deploy
