#pragma once

namespace driver {

// Exit statuses of the install phase. The last failure in processing order decides.
// RunFolderBusy ends a run of any mode before it has begun.
enum RunStatus : int {
    RunOk = 0,
    RunCopyFailed = 2,   // copyFolder failed for a target
    RunConfigFailed = 3, // manager.cfg or the Maya start-up script failed
    RunFolderBusy = 4,   // another run held the application folder too long; nothing was done
};

} // namespace driver
