#pragma once

// The system's own words for why a call failed, for the log.

class QString;

namespace platform {

// The error the last failing system call of this thread left (errno, GetLastError on Windows).
int lastSystemError();
// The system's text for such an error, in its own language.
QString systemErrorText(int error);

} // namespace platform
