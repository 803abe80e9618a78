/*
 * Writes down, from inside the launcher process, what the launcher asks of its plug-in. Slots and
 * constructor go through record(); an exit request is also answered from a file read at that
 * moment.
 */
#include "tests/launcher/recordingstarter/recordingstarter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

QString appFile(const char *name)
{
    // The launcher's own folder, whatever the working directory is.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// One short append per line, so that several Skiff processes can share the file.
void record(const QString &what)
{
    QFile file(appFile("starter-signals.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + what.toUtf8() + '\n');
}

QByteArray exitAnswer()
{
    QFile file(appFile("starter-exit-answer.txt"));
    // A missing file gives an empty answer, which counts as no restart.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

RecordingStarter::RecordingStarter()
{
    // With no arguments the line still ends in a blank after "loaded".
    record(QStringLiteral("loaded ") + QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    connect(this, SIGNAL(appRefreshSignal()), this, SLOT(recordRefresh()));
    connect(this, SIGNAL(exitSignal()), this, SLOT(recordExitAndAnswer()));
}

void RecordingStarter::unloadPlugins()
{
    record(QStringLiteral("unloadPlugins"));
}

void RecordingStarter::loadAndConnectPlugins()
{
    record(QStringLiteral("loadAndConnectPlugins"));
}

void RecordingStarter::recordRefresh()
{
    record(QStringLiteral("appRefreshSignal"));
}

void RecordingStarter::recordExitAndAnswer()
{
    // Recorded before the answer goes out, since the answer may end the process.
    record(QStringLiteral("exitSignal"));
    const QByteArray answer = exitAnswer();
    if (answer != "never")
        emit readyForExitSignalToLoader(answer == "true");
}
