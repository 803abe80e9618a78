#pragma once

// The folder of the running program's own file: what QCoreApplication::applicationDirPath()
// gives, known before the application object exists, so that the installer can log and start
// the CPU-type program beside it before Qt has started.

class QString;

namespace platform {

// The folder, with "/" separators; empty where the system does not tell it.
QString programFolder();

} // namespace platform
