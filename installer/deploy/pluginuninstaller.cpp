#include "installer/deploy/pluginuninstaller.h"

#include "installer/deploy/journalreplay.h"
#include "installer/deploy/uninstall.h"
#include "platform/confineddelete.h"
#include "platform/filereplace.h"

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
        const platform::EntryKind kind = platform::entryKind(entry);
        if (kind != platform::EntryKind::Folder && kind != platform::EntryKind::Missing && !files.contains(entry))
            files.append(entry);
    }
    return files;
}

// The journal then lists exactly what stayed, so that a later uninstall or deployment still
// finds it. Written as the deployment writes its journal: a complete file beside it, renamed into
// place, so the old journal stays whole when the new one cannot be written.
void keepJournalOf(const QString &journalPath, const QStringList &files)
{
    QByteArray content;
    for (const QString &file : files) {
        qDebug() << "file of the plugin stayed, kept in the journal:" << file;
        content += file.toUtf8() + '\n';
    }
    platform::ReplaceRules rules;
    rules.links = platform::LinkRule::ReplaceLink;
    rules.folderIsOurs = true;
    const platform::FileResult written = platform::replaceFile(journalPath, content, rules);
    if (!written.ok())
        qDebug() << "could not rewrite the journal, kept as it was:" << journalPath << written.errorString;
}

} // namespace

int PluginUninstaller::uninstall(const QString &folder)
{
    qDebug() << "begin uninstall";
    // Opened once: a folder that is a link, or is swapped for one later, leads nowhere.
    platform::ConfinedFolder confined(folder);
    const QString journalPath = folder + "/uninstall.ini";
    QFile journal;
    const bool opened = deploy::openJournal(confined, journal);
    if (!opened)
        qDebug() << QString("cannot open " + journalPath + " for reading, ignore");
    qDebug() << journalPath;

    deploy::ReplayOutcome outcome;
    if (opened) {
        outcome = deploy::replayJournal(journal, confined, folder);
        journal.close();
    }

    const QStringList stayed = filesThatStayed(outcome.leftOnDisk);
    if (!stayed.isEmpty())
        keepJournalOf(journalPath, stayed);
    else if (confined.removeFile(QStringLiteral("uninstall.ini")) != platform::ConfinedResult::Done)
        qDebug() << "could not delete " << journalPath;
    if (confined.removeFile(QStringLiteral("manager.cfg")) != platform::ConfinedResult::Done)
        qDebug() << "could not delete " << QString(folder + "/manager.cfg");
    // A rewrite of manager.cfg or of the journal killed before its rename left its hidden
    // temporary file; it is ours, and the emptied folder could not go while it stays.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (platform::isReplacementLeftover(name, QStringLiteral("manager.cfg"))
            || platform::isReplacementLeftover(name, QStringLiteral("uninstall.ini")))
            confined.removeFile(name);
    }
    return outcome.result;
}
