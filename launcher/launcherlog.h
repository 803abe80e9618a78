#pragma once

// Skiff's debug lines, also kept in a file of the user's: "skiff.log" in the user's application
// data folder ("Skiff" below it), one line per message led by the time and the process id. All
// Skiff processes of the user add to the same file, each line as it comes, so the lines stand
// in the order of their times. Past a size bound the file becomes "skiff.previous.log" (one
// older file is kept) and a new one begins.

class QString;

namespace launcher {

// Installs the message handler, which every message of ours reaches whatever logging rules the
// user set for Qt programs (client::keepOwnMessages).
void installLogHandler();
// Where the file is.
QString logFilePath();

} // namespace launcher
