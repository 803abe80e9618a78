#include "installer/log/pluginlog.h"

#include "client/clientfolder.h"
#include "client/ownmessages.h"
#include "installer/log/logfile.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <cstdlib>

namespace pluginlog {

namespace {

// Beside the program, found without the application object: the log starts before Qt does.
QString logFilePath() { return client::applicationFolder() + "/plugin.log"; }
QString errorFilePath() { return client::applicationFolder() + "/pluginError.txt"; }

// plugin.log stays open from the first message to the end of the process, so a message costs
// one write instead of an open, stats, a seek and a close. Never destroyed: Qt may still log
// during static destruction. The mutex covers messages from other threads.
QBasicMutex logMutex;
LogFile &openLog()
{
    static LogFile *const log = new LogFile;
    return *log;
}

QString formatFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug: %1");
    case QtWarningMsg: return QStringLiteral("Warning: %1");
    case QtCriticalMsg: return QStringLiteral("Critical: %1");
    case QtFatalMsg: return QStringLiteral("Fatal: %1");
    case QtInfoMsg: return QStringLiteral("Info: %1");
    }
    return QStringLiteral("%1");
}

} // namespace

void installPluginLog()
{
    qInstallMessageHandler(pluginLogHandler);
    client::keepOwnMessages();
}

void clearPluginLogFiles()
{
    closePluginLog(); // the next message starts the new file
    QFile::remove(logFilePath());
    QFile::remove(errorFilePath());
}

void closePluginLog()
{
    const QMutexLocker locker(&logMutex);
    openLog().close();
}

void pluginLogHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    {
        const QMutexLocker locker(&logMutex);
        LogFile &log = openLog();
        // Until the file can be opened every message tries again, as each one did when the
        // file was opened per message; the lines in between are lost.
        if (!log.isOpen())
            log.open(logFilePath());
        // arg() substitutes once, so a "%1" inside the message stays literal.
        log.appendLine(formatFor(type).arg(message));
    }
    if (type == QtFatalMsg)
        std::abort();
}

void writePluginError(const QString &text)
{
    // Rare and few: opened and closed for each entry.
    LogFile errors;
    errors.open(errorFilePath());
    errors.appendLine(text);
}

} // namespace pluginlog
