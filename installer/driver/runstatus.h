#pragma once

// Exit statuses of the install phase. The last failure in processing order decides.
namespace runstatus {
constexpr int Success = 0;
constexpr int CopyFailed = 2;   // copyFolder failed for a target
constexpr int ConfigFailed = 3; // manager.cfg or the Maya start-up script failed
} // namespace runstatus
