/*
 * Tells what kind of entry stands at a path and reads a file's first line, by path through Qt. The
 * ConfinedFolder forms join folder path and name and call the path forms. Whenever a read is not
 * Done, the line comes back empty.
 */
#include "safefiles/filereading.h"

#include "safefiles/confineddelete.h"

#include <QFile>
#include <QFileInfo>

namespace safefiles {

EntryKind entryKind(const QString &path)
{
    const QFileInfo info(path);
    // Asked first because exists() and isDir() follow links: a dangling link would otherwise count
    // as Missing.
    if (info.isSymLink())
        return EntryKind::Link;
    if (!info.exists())
        return EntryKind::Missing;
    if (info.isDir())
        return EntryKind::Folder;
    return info.isFile() ? EntryKind::RegularFile : EntryKind::Other;
}

FileResult readFirstLine(const QString &path, QByteArray &line)
{
    line.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return fileResult(FileStatus::Missing);
    if (!info.isFile())
        return fileResult(FileStatus::Refused, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileResult(FileStatus::Failed, file.errorString());
    line = file.readLine(MaxFirstLine + 1);
    if (file.error() != QFileDevice::NoError) {
        line.clear();
        return fileResult(FileStatus::Failed, file.errorString());
    }
    // Without a newline the line was cut short only if the file goes on; an unterminated last line
    // passes, and an empty file gives Done.
    if (line.size() >= MaxFirstLine && !line.endsWith('\n') && !file.atEnd()) {
        line.clear();
        return fileResult(FileStatus::Refused, QStringLiteral("first line too long"));
    }
    return fileResult(FileStatus::Done);
}

FileResult readFirstLine(const ConfinedFolder &folder, const QString &name, QByteArray &line)
{
    if (!folder.isOpen()) {
        // The path form, which clears the line itself, is not reached here.
        line.clear();
        return fileResult(FileStatus::Missing);
    }
    return readFirstLine(folder.path() + '/' + name, line);
}

EntryKind entryKind(const ConfinedFolder &folder, const QString &name)
{
    return folder.isOpen() ? entryKind(folder.path() + '/' + name) : EntryKind::Missing;
}

} // namespace safefiles
