#include "installer/deploy/journalappend.h"

#include "installer/deploy/journalreplay.h"
#include "installer/deploy/pluginfolder.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace deploy {

namespace {

bool listsFile(QIODevice &journal, const QString &file)
{
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        if (stream.readLine() == file)
            return true;
    }
    return false;
}

} // namespace

bool journalFile(const QString &folder, const QString &file)
{
    // The journal lies in our own folder: a link, folder or FIFO at its name is never followed.
    safefiles::ConfinedFolder confined(folder);
    return journalFile(confined, file);
}

bool journalFile(safefiles::ConfinedFolder &confined, const QString &file)
{
    const QString name = QLatin1String(JournalFileName);
    const QString journalPath = confined.path() + '/' + name;
    QBuffer recorded;
    const bool existing = openJournal(confined, recorded);
    if (existing && listsFile(recorded, file))
        return true;
    // A configuration refresh may tie in a plug-in that no deployment journaled yet; whatever
    // else stands at the journal's name (a link) is replaced, never followed.
    QFile journal;
    platform::clearSystemError();
    const bool opened = existing ? confined.openForAppending(name, journal) : confined.createFile(name, journal);
    // Not in text mode: every journal line ends with a line feed alone.
    const QByteArray line = file.toUtf8() + '\n';
    if (!opened || journal.write(line) != line.size()) {
        qDebug() << QString("cannot open " + journalPath + " for writing");
        qDebug() << "cannot write" << journalPath << platform::lastSystemErrorText();
        return false;
    }
    journal.close();
    return true;
}

bool journalLists(safefiles::ConfinedFolder &folder, const QString &file)
{
    QBuffer journal;
    return openJournal(folder, journal) && listsFile(journal, file);
}

} // namespace deploy
