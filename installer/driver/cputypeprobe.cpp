#include "installer/driver/cputypeprobe.h"

#include "platform/platformnames.h"
#include "platform/processorplacement.h"
#include "platform/programfolder.h"

namespace {

constexpr int CpuTypeTimeoutMs = 30000;

} // namespace

CpuTypeProbe::CpuTypeProbe()
{
    m_process.setProgram(platform::startablePath(platform::programFolder() + "/" + platform::cpuTypeFileName()));
    m_process.open(QIODevice::ReadWrite); // a missing program just leaves the output empty
    // The installer reads the settings and looks at every target meanwhile.
    platform::runBesideThisProcess(m_process.processId());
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
