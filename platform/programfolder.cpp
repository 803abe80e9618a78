#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>

#include <vector>
#else
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>
#endif

namespace platform {

namespace {

#ifndef Q_OS_WIN
// Without /proc (a container or chroot that does not mount it) the program's file is found the
// way Qt finds it then, from the name the program was started by: a path as it stands, a name
// with a separator against the working directory, a bare name along PATH. Empty when none of
// them leads to the file: the root folder must never be taken for ours.
QString folderFromStartName()
{
    const QString name = QFile::decodeName(program_invocation_name);
    QString path;
    if (name.startsWith(QLatin1Char('/')))
        path = name;
    else if (name.contains(QLatin1Char('/')))
        path = QDir::current().absoluteFilePath(name);
    else if (!name.isEmpty())
        path = QStandardPaths::findExecutable(name);
    const QFileInfo program(QDir::cleanPath(path));
    if (path.isEmpty() || !program.exists())
        return QString();
    return QFileInfo(program.canonicalFilePath()).path();
}
#endif

// Read once: the program's file does not move while it runs.
QString findProgramFolder()
{
#ifdef Q_OS_WIN
    // The buffer grows until the whole name fits: the folder may be longer than MAX_PATH.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return QString();
        if (length < name.size())
            return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(name.data(), int(length)))).path();
        name.resize(name.size() * 2);
    }
#else
    std::vector<char> name(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
        if (length < 0)
            return folderFromStartName();
        if (size_t(length) < name.size())
            return QFileInfo(QFile::decodeName(QByteArray(name.data(), int(length)))).path();
        name.resize(name.size() * 2);
    }
#endif
}

} // namespace

#ifdef Q_OS_WIN

QString startablePath(const QString &path)
{
    if (QDir::toNativeSeparators(path).size() < MAX_PATH)
        return path;
    const QString prefixed = fullNativePath(path);
    const auto *name = reinterpret_cast<const wchar_t *>(prefixed.utf16());
    std::vector<wchar_t> shortName(size_t(prefixed.size()) + 1);
    DWORD length = GetShortPathNameW(name, shortName.data(), DWORD(shortName.size()));
    if (length >= shortName.size()) { // the size it needs
        shortName.resize(length);
        length = GetShortPathNameW(name, shortName.data(), DWORD(shortName.size()));
    }
    if (length == 0 || length >= shortName.size())
        return path;
    QString shortPath = QString::fromWCharArray(shortName.data(), int(length));
    if (shortPath.startsWith(QLatin1String("\\\\?\\UNC\\")))
        shortPath = QLatin1String("\\\\") + shortPath.mid(8);
    else if (shortPath.startsWith(QLatin1String("\\\\?\\")))
        shortPath = shortPath.mid(4);
    return shortPath.size() < MAX_PATH ? QDir::fromNativeSeparators(shortPath) : path;
}

#else

QString startablePath(const QString &path)
{
    return path;
}

#endif

QString programFolder()
{
    // Never destroyed: the log may still need it while the process ends.
    static const QString *const folder = new QString(findProgramFolder());
    return *folder;
}

} // namespace platform
