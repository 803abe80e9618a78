#include "installer/deploy/journalreplay.h"

#include "installer/deploy/journalentry.h"
#include "installer/deploy/uninstall.h"
#include "platform/confineddelete.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <memory>

namespace deploy {

bool openJournal(platform::ConfinedFolder &folder, QFile &journal)
{
    return folder.openForReading(QStringLiteral("uninstall.ini"), journal);
}

ReplayOutcome replayJournal(QIODevice &journal, platform::ConfinedFolder &folder, const QString &folderText,
                            ShelfEntries shelf)
{
    using platform::ConfinedFolder;
    using platform::ConfinedResult;
    ReplayOutcome outcome;
    // Opened only for a shelf line or the Revit manifest: the application's folder (Maya's user
    // folder, Revit's installation) may be a link the user made; nothing below it is followed.
    std::unique_ptr<ConfinedFolder> mayaFolder;
    std::unique_ptr<ConfinedFolder> revitFolder;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString entry = stream.readLine();
        const EntryLocation location = locateEntry(entry, folderText);
        ConfinedResult removal = ConfinedResult::Refused;
        if (location.base == EntryLocation::InFolder) {
            removal = folder.removeFile(location.relative);
        } else if (location.base == EntryLocation::InMayaUserFolder) {
            if (shelf == ShelfEntries::Keep)
                continue;
            if (!mayaFolder)
                mayaFolder.reset(new ConfinedFolder(mayaUserFolder(folderText), ConfinedFolder::FolderLink::Follow));
            removal = mayaFolder->removeFile(location.relative);
        } else if (location.base == EntryLocation::InRevitApplicationFolder) {
            if (!revitFolder)
                revitFolder.reset(new ConfinedFolder(revitApplicationFolder(folderText), ConfinedFolder::FolderLink::Follow));
            removal = revitFolder->removeFile(location.relative);
        }
        if (removal == ConfinedResult::Refused) {
            qDebug() << "skipping entry outside the plugin folder:" << entry;
        } else if (removal == ConfinedResult::Failed) {
            outcome.result = UninstallFileLeft;
            outcome.leftOnDisk.append(entry);
        }
    }
    return outcome;
}

} // namespace deploy
