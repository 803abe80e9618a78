#include "installer/deploy/pluginuninstaller.h"

#include "installer/deploy/journalreplay.h"
#include "installer/deploy/pluginfolder.h"
#include "installer/deploy/uninstall.h"
#include "platform/confineddelete.h"
#include "platform/filereplace.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

PluginUninstaller::PluginUninstaller(QObject *parent)
    : QObject(parent)
{
}

int PluginUninstaller::uninstall(const QString &folder)
{
    // Opened once: a folder that is a link, or is swapped for one later, leads nowhere.
    platform::ConfinedFolder confined(folder);
    return uninstall(confined);
}

int PluginUninstaller::uninstall(platform::ConfinedFolder &confined)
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

    int result = deploy::UninstallOk;
    if (opened) {
        result = deploy::replayJournal(journalFile, confined, folder).result;
        journalFile.close();
    }

    // Gone even after a failure, so a later uninstall finds nothing left to replay.
    if (confined.removeFile(journal) != platform::ConfinedResult::Done)
        qDebug() << "could not delete " << journalPath;
    if (confined.removeFile(config) != platform::ConfinedResult::Done)
        qDebug() << "could not delete " << QString(folder + '/' + config);
    // A rewrite of manager.cfg killed before its rename left its hidden temporary file; it is
    // ours, and the emptied folder could not go while it stays.
    for (const QString &name : confined.entryNames()) {
        if (platform::isReplacementLeftover(name, config))
            confined.removeFile(name);
    }
    return result;
}
