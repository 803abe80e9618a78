#include "installer/deploy/journalappend.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace deploy {

namespace {

bool isListed(QFile &journal, const QString &file)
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
    const QString journalPath = folder + "/uninstall.ini";
    QFile journal(journalPath);
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly)) {
            qDebug() << QString("cannot open " + journalPath + " for reading");
            return false;
        }
        const bool listed = isListed(journal, file);
        journal.close();
        if (listed)
            return true;
    }
    // Not in text mode: every journal line ends with a line feed alone.
    const QByteArray line = file.toUtf8() + '\n';
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(line) != line.size()
        || !journal.flush()) {
        qDebug() << QString("cannot open " + journalPath + " for writing");
        return false;
    }
    journal.close();
    return true;
}

} // namespace deploy
