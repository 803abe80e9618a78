#include "platform/processarguments.h"

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

// argv holds the command line in the ANSI code page, where 日本 or a Cyrillic user name
// becomes "??"; the arguments are split from the UTF-16 command line instead, by the system's
// rules for a command line.
QStringList processArguments(int, char *[])
{
    QStringList arguments;
    int count = 0;
    LPWSTR *const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return arguments;
}

#else

QStringList processArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

#endif

} // namespace platform
