#pragma once

#include <QtGlobal>

// Where a program this process started runs. On Linux a new process is queued on its parent's
// processor and waits there while the parent keeps working, however many processors are idle:
// the CPU-type program, started to run beside the installer, would otherwise run only after it.

namespace platform {

// Lets the started process processId run on any processor this process may use but the one it
// is on now. Nothing changes where this process may use one processor only, or where the system
// already places a new process on an idle processor (Windows).
void runBesideThisProcess(qint64 processId);

} // namespace platform
