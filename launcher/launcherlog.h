#pragma once

// Skiff's debug lines, also kept in a file of the user's: "skiff.log" in the user's application
// data folder ("Skiff" below it), one line per message led by the time and the process id.
// Every running instance begins a new file and keeps the one before as "skiff.previous.log";
// a start that only hands over a command adds its lines to the current file.

class QString;

namespace launcher {

// Installs the message handler; lines are held back until the process knows its role.
void installLogHandler();
// This process becomes the running instance: a new file, the previous one kept once.
void beginInstanceLogFile();
// This process only hands over a command: its lines go to the current file.
void appendToCurrentLogFile();
// Where the file is.
QString logFilePath();

} // namespace launcher
