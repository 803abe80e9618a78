#include "installer/log/pluginlog.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdlib>

namespace {

QString logFilePath() { return QCoreApplication::applicationDirPath() + "/plugin.log"; }
QString errorFilePath() { return QCoreApplication::applicationDirPath() + "/pluginError.txt"; }

// Not text mode: both files get LF line ends on every platform.
void appendLine(const QString &filePath, const QString &line)
{
    QFile file(filePath);
    file.open(QIODevice::WriteOnly | QIODevice::Append); // a lost line is all a failure costs
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << line << Qt::endl;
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

void clearPluginLogFiles()
{
    QFile::remove(logFilePath());
    QFile::remove(errorFilePath());
}

void pluginLogHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // arg() substitutes once, so a "%1" inside the message stays literal.
    appendLine(logFilePath(), formatFor(type).arg(message));
    if (type == QtFatalMsg)
        std::abort();
}

void writePluginError(const QString &text)
{
    appendLine(errorFilePath(), text);
}
