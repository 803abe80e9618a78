#include "platform/processarguments.h"

#include <QCoreApplication>
#include <QString>

namespace platform {

#ifdef Q_OS_WIN

// argv holds the command line in the ANSI code page, where 日本 or a Cyrillic user name
// becomes "??"; Qt rebuilds the arguments from the UTF-16 command line instead.
QStringList processArguments(int, char *[])
{
    return QCoreApplication::arguments().mid(1);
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
