#pragma once

// The start of every run: the application folder's run lock, and the first log line.

#include "installer/driver/commandline.h"
#include "installer/driver/runstatus.h"
#include "installer/driver/runlock.h"

namespace driver {

// How long a run waits for the one working in its application folder: a run lasts seconds,
// its CPU-type program at most 30 s.
constexpr int RunLockTimeoutMs = 60000;

// The lock file, in the application folder: "pluginsetup.lock".
QString runLockPath();

// The line that opens this run's log: date and time, run mode, client version and application
// folder; then what the run lock did, where it did not simply take the lock.
void logRunStart(const CommandLine &commandLine, const RunLock &lock, RunLock::Outcome outcome);

// A run that gave up waiting for the lock changes nothing and clears no log: it adds one line
// to the log of the run that holds the folder and returns RunFolderBusy.
RunStatus endBehindBusyRun(const CommandLine &commandLine, const RunLock &lock);

} // namespace driver
