#pragma once

// The system's own words for why a call failed, for the log.

class QString;

namespace platform {

// The error the last failing system call of this thread left (errno, GetLastError on Windows).
int lastSystemError();
// The system's text for such an error, in its own language.
QString systemErrorText(int error);

// For a reason told after a call that may fail without a system error of its own (a link
// refused, a file swapped): clear the error before the call, and take the text after it, which
// is "refused" when the call left no system error.
void clearSystemError();
QString lastSystemErrorText();

} // namespace platform
