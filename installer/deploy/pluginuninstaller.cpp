#include "installer/deploy/pluginuninstaller.h"

#include "installer/deploy/journalentry.h"
#include "installer/deploy/uninstall.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {

// Deletes every entry of the open journal that belongs to folder, in file order. Entries
// that repeat a path find the file gone and are skipped.
int replayJournal(QFile &journal, const QString &folder)
{
    int result = deploy::UninstallOk;
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString entry = stream.readLine();
        if (!deploy::isEntryOfFolder(entry, folder)) {
            qDebug() << "skipping entry outside the plugin folder:" << entry;
            continue;
        }
        if (QFile::exists(entry) && !QFile::remove(entry))
            result = deploy::UninstallFileLeft;
    }
    return result;
}

} // namespace

PluginUninstaller::PluginUninstaller(QObject *parent)
    : QObject(parent)
{
}

int PluginUninstaller::uninstall(const QString &folder)
{
    qDebug() << "begin uninstall";
    const QString journalPath = folder + "/uninstall.ini";
    QFile journal(journalPath);
    const bool opened = journal.open(QIODevice::ReadOnly);
    if (!opened)
        qDebug() << QString("cannot open " + journalPath + " for reading, ignore");
    qDebug() << journalPath;

    int result = deploy::UninstallOk;
    if (opened) {
        result = replayJournal(journal, folder);
        journal.close();
    }

    // Gone even after a failure, so a later uninstall finds nothing left to replay.
    if (!QFile::remove(journalPath))
        qDebug() << "could not delete " << journalPath;
    const QString configPath = folder + "/manager.cfg";
    if (!QFile::remove(configPath))
        qDebug() << "could not delete " << configPath;
    return result;
}
