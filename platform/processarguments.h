#pragma once

// The process's command-line arguments as text.

#include <QStringList>

namespace platform {

// The arguments after the program name, before or after the QCoreApplication exists. On Windows
// they come from the wide command line, so that a label with characters outside the ANSI code
// page arrives whole; elsewhere argv is decoded in the local 8-bit encoding.
QStringList processArguments(int argc, char *argv[]);

} // namespace platform
