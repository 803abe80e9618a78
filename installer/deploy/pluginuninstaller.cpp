#include "installer/deploy/pluginuninstaller.h"

#include "installer/deploy/journalreplay.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/uninstall.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"
#include "safefiles/filereplace.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

PluginUninstaller::PluginUninstaller(QObject *parent)
    : QObject(parent)
{
}

namespace {

// The entries that stayed on disk. A folder in a file's place is left out (no file of ours
// stands there, and the uninstall of a folder never removes one that is not empty), and so is
// a name the system refused without there being a file (one too long for it).
QStringList filesThatStayed(const QStringList &leftOnDisk)
{
    QStringList files;
    for (const QString &entry : leftOnDisk) {
        const safefiles::EntryKind kind = safefiles::entryKind(entry);
        if (kind != safefiles::EntryKind::Folder && kind != safefiles::EntryKind::Missing && !files.contains(entry))
            files.append(entry);
    }
    return files;
}

// The journal then lists exactly what stayed, so that a later uninstall or deployment still
// finds it. Written as the deployment writes its journal: a complete file beside it, renamed into
// place, so the old journal stays whole when the new one cannot be written.
void keepJournalOf(safefiles::ConfinedFolder &folder, const QStringList &files)
{
    const QString journal = QLatin1String(deploy::JournalFileName);
    QByteArray content;
    for (const QString &file : files) {
        qDebug() << "file of the plugin stayed, kept in the journal:" << file;
        content += file.toUtf8() + '\n';
    }
    safefiles::ReplaceRules rules;
    rules.links = safefiles::LinkRule::ReplaceLink;
    rules.folderIsOurs = true;
    const safefiles::FileResult written = safefiles::replaceFile(folder, journal, content, rules);
    if (!written.ok())
        qDebug() << "could not rewrite the journal, kept as it was:" << QString(folder.path() + '/' + journal)
                 << written.errorString;
}

// False when name is not deleted from folder; with the system's reason said when it stays there.
bool removedOrSaid(safefiles::ConfinedFolder &folder, const QString &name)
{
    platform::clearSystemError();
    const safefiles::ConfinedResult removal = folder.removeFile(name);
    if (removal == safefiles::ConfinedResult::Failed)
        qDebug() << "cannot delete" << QString(folder.path() + '/' + name) << platform::lastSystemErrorText();
    return removal == safefiles::ConfinedResult::Done;
}

} // namespace

deploy::UninstallResult PluginUninstaller::uninstall(const QString &folder)
{
    // Opened once: a folder that is a link, or is swapped for one later, leads nowhere.
    safefiles::ConfinedFolder confined(folder);
    return uninstall(confined);
}

deploy::UninstallResult PluginUninstaller::uninstall(safefiles::ConfinedFolder &confined)
{
    qDebug() << "begin uninstall";
    const QString folder = confined.path();
    const QString journal = QLatin1String(deploy::JournalFileName);
    const QString config = QLatin1String(deploy::ConfigFileName);
    const QString journalPath = folder + '/' + journal;
    QBuffer journalFile;
    const bool opened = deploy::openJournal(confined, journalFile);
    if (!opened)
        qDebug() << QString("cannot open " + journalPath + " for reading, ignore");
    qDebug() << journalPath;

    deploy::ReplayOutcome outcome;
    if (opened) {
        outcome = deploy::replayJournal(journalFile, confined, folder);
        journalFile.close();
    }

    // Gone even after a failure, so a later uninstall finds nothing left to replay; while a
    // file of ours stays, the journal lists exactly what stayed instead.
    const QStringList stayed = filesThatStayed(outcome.leftOnDisk);
    if (!stayed.isEmpty())
        keepJournalOf(confined, stayed);
    else if (!removedOrSaid(confined, journal))
        qDebug() << "could not delete " << journalPath;
    if (!removedOrSaid(confined, config))
        qDebug() << "could not delete " << QString(folder + '/' + config);
    // A rewrite of manager.cfg or of the journal killed before its rename left its hidden
    // temporary file; it is ours, and the emptied folder could not go while it stays.
    for (const QString &name : confined.entryNames()) {
        if (safefiles::isReplacementLeftover(name, config) || safefiles::isReplacementLeftover(name, journal))
            confined.removeFile(name);
    }
    return outcome.result;
}
