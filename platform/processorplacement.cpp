#include "platform/processorplacement.h"

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace platform {

void runBesideThisProcess(qint64 processId)
{
#ifdef Q_OS_LINUX
    if (processId <= 0)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    const int current = sched_getcpu();
    if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(current, &allowed);
    // A refusal (a processor set narrower than this process's) leaves the program where it is:
    // it still runs, only later.
    sched_setaffinity(pid_t(processId), sizeof allowed, &allowed);
#else
    Q_UNUSED(processId);
#endif
}

} // namespace platform
