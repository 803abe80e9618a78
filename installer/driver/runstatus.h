#pragma once

namespace driver {

// Exit statuses of the install phase. The last failure in processing order decides.
enum RunStatus : int {
    RunOk = 0,
    RunCopyFailed = 2,   // copyFolder failed for a target
    RunConfigFailed = 3, // manager.cfg or the Maya start-up script failed
};

} // namespace driver
