#include "launcher/launcherlog.h"

#include "client/ownmessages.h"
#include "launcher/channel/sharedlog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QString>

namespace launcher {

namespace {

// Some thousand starts' worth of lines; with the older file, twice that stays for support.
constexpr qint64 LogFileBound = 1024 * 1024;
// A process stopped while it holds the lock must not stop everyone's logging: after a short
// wait the line is written all the same.
constexpr int LockPatienceMs = 100;

QtMessageHandler previousHandler = nullptr;
QMutex mutex;
QString folder;

QString folderPath()
{
    // A fixed folder name: the application name stays untouched, since changing it would
    // reach the plug-in as an exit request.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skiff");
}

QString previousFilePath()
{
    return folder + QStringLiteral("/skiff.previous.log");
}

QByteArray stamped(const QByteArray &text)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8()
            + QByteArray::number(QCoreApplication::applicationPid()) + ' ' + text + '\n';
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    previousHandler(type, context, message);
    const QByteArray text = qFormatLogMessage(type, context, message).toUtf8();
    QMutexLocker locker(&mutex);
    appendSharedLine(logFilePath(), previousFilePath(), LogFileBound, LockPatienceMs, [&text] { return stamped(text); });
}

} // namespace

QString logFilePath()
{
    return folder + QStringLiteral("/skiff.log");
}

void installLogHandler()
{
    folder = folderPath();
    QDir().mkpath(folder);
    previousHandler = qInstallMessageHandler(handle);
    client::keepOwnMessages();
}

} // namespace launcher
