#include "launcherprobe.h"

#include <QFile>
#include <QTimer>

#include <ctime>

ProbeObject::ProbeObject() : m_logPath(qEnvironmentVariable("SKIFF_BENCH_PROBE_LOG"))
{
    connect(this, &ProbeObject::appRefreshSignal, this, &ProbeObject::noteRefresh);
    connect(this, &ProbeObject::exitSignal, this, &ProbeObject::answerExit);
    note("loaded");
}

void ProbeObject::noteRefresh()
{
    note("refresh");
}

void ProbeObject::answerExit()
{
    note("exit");
    // Queued, so that the launcher has finished relaying before it is asked to quit.
    QTimer::singleShot(0, this, [this] { emit readyForExitSignalToLoader(false); });
}

// The clock is read first, so the time noted is when the notification arrived.
void ProbeObject::note(const char *what)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 ns = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    QFile log(m_logPath);
    if (m_logPath.isEmpty() || !log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    log.write(QByteArray(what) + ' ' + QByteArray::number(ns) + '\n');
}
