#pragma once

#include <QByteArray>
#include <QProcess>

// The CPU-type program beside the installer, whose output every manager.cfg carries. The
// install phase starts it first, so that it runs while the targets are looked at, and awaits
// its output where the first manager.cfg needs it.
class CpuTypeProbe
{
public:
    CpuTypeProbe();
    // A program still running then is killed.
    ~CpuTypeProbe();
    CpuTypeProbe(const CpuTypeProbe &) = delete;
    CpuTypeProbe &operator=(const CpuTypeProbe &) = delete;

    // What the program wrote, once it has ended; one that hangs is killed after 30 s and gives
    // what it wrote until then. A missing program gives nothing.
    QByteArray output();

private:
    QProcess m_process;
};
