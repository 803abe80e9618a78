#include "installer/driver/cputypeprobe.h"

#include "client/clientfolder.h"
#include "platform/platformnames.h"
#include "platform/programfolder.h"

namespace {

constexpr int CpuTypeTimeoutMs = 30000;

} // namespace

CpuTypeProbe::CpuTypeProbe()
{
    m_process.setProgram(platform::startablePath(client::applicationFolder() + "/" + platform::cpuTypeFileName()));
    // Started with this process's own processors, as any program is: it reports the machine as
    // the installer sees it. A missing program just leaves the output empty.
    m_process.open(QIODevice::ReadWrite);
}

CpuTypeProbe::~CpuTypeProbe()
{
    // Killed here rather than by the process object's destructor, which would warn.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray CpuTypeProbe::output()
{
    m_process.waitForFinished(CpuTypeTimeoutMs);
    const QByteArray output = m_process.readAllStandardOutput();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    return output;
}
