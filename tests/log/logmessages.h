#pragma once

// The messages the log writer helper logs, known to the test that kills it.

class QString;

namespace logmessages {

int count();
// Message i: lengths from a few bytes to past the 16 KiB a text stream buffers, some with
// line feeds and characters outside ASCII.
QString message(int i);

} // namespace logmessages
