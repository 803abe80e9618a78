#pragma once

// The folder of the running program's own file: what QCoreApplication::applicationDirPath()
// gives, known before the application object exists, so that the installer can lock its folder
// and log beside it before Qt has started; and the form in which the programs beside it can be
// started.

class QString;

namespace platform {

// The folder, with "/" separators; empty where the system does not tell it. Without /proc it is
// found from the name the program was started by, as Qt then finds applicationDirPath().
QString programFolder();

// The path of a program in a form the system starts it from. Windows starts no program by a
// path of MAX_PATH characters or more (a client folder deep below a long user folder): such a
// program is started by its short (8.3) path when the volume keeps short names. Elsewhere, and
// without a short name, path itself.
QString startablePath(const QString &path);

} // namespace platform
