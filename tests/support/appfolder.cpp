/*
 * Builds the temporary folder in which the program under test runs, starts it there and reads its
 * files back. The constructor copies the programs, so isValid() has to be checked before anything
 * else; payload, settings and scripts are then added before run(). The log readers share one view
 * of plugin.log, in which the opening line is kept apart from the rest.
 */
#include "tests/support/appfolder.h"

#include "tests/support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

AppFolder::AppFolder(bool withCpuType)
{
    if (!m_dir.isValid()) {
        m_errorString = "no temporary folder: " + m_dir.errorString();
        return;
    }
    m_valid = copyProgram(PLUGINSETUP_BINARY, "pluginsetup");
    // The second copy is not tried after a failed first one, so errorString() keeps the first
    // reason.
    if (withCpuType)
        m_valid = m_valid && copyProgram(CPUTYPE_BINARY, "cputype");
}

bool AppFolder::copyProgram(const QString &program, const QString &name)
{
    QFile file(program);
    if (file.copy(filePath(name)))
        return true;
    m_errorString = "cannot copy " + program + " to " + filePath(name) + ": " + file.errorString();
    return false;
}

QString AppFolder::filePath(const QString &relative) const
{
    return m_dir.path() + "/" + relative;
}

bool AppFolder::copySamplePayload(const QStringList &folders)
{
    const QString source = SAMPLE_PAYLOAD_DIR;
    // An empty list means the whole payload, not none of it.
    if (folders.isEmpty())
        return copyTree(source, filePath("plugins"));
    for (const QString &folder : folders) {
        if (!copyTree(source + "/" + folder, filePath("plugins/" + folder)))
            return false;
    }
    return true;
}

bool AppFolder::writeFile(const QString &relative, const QByteArray &content) const
{
    return writeBytes(filePath(relative), content);
}

bool AppFolder::writeCpuType(const QByteArray &script) const
{
    // The copied program is removed first, so the script is a new file that does not take over its
    // permissions.
    QFile::remove(filePath("cputype"));
    if (!writeFile("cputype", "#!/bin/sh\n" + script + "\n"))
        return false;
    // The script is started through its "#!" line, which needs the execute permission.
    return QFile::setPermissions(filePath("cputype"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray AppFolder::readFile(const QString &relative) const
{
    return readBytes(filePath(relative));
}

int AppFolder::run(const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(filePath("pluginsetup"));
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? path() : workingDirectory);
    process.start();
    // Waits up to two minutes. A program that did not start, ran too long or crashed gives -1,
    // apart from the exit codes of a normal end.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

namespace {

bool isOpeningLine(const QString &line)
{
    return line.startsWith(QLatin1String("Debug: pluginsetup run at "));
}

} // namespace

QStringList AppFolder::logLines() const
{
    QStringList lines = textLines(filePath("plugin.log"));
    // Dropped only when it is really an opening line, so a log that starts otherwise is returned
    // whole.
    if (!lines.isEmpty() && isOpeningLine(lines.first()))
        lines.removeFirst();
    return lines;
}

QString AppFolder::openingLine() const
{
    const QStringList lines = textLines(filePath("plugin.log"));
    return !lines.isEmpty() && isOpeningLine(lines.first()) ? lines.first() : QString();
}

QStringList AppFolder::debugLines() const
{
    QStringList lines;
    const QStringList all = logLines();
    for (const QString &line : all) {
        // The prefix has seven characters: "Debug: copied" becomes "copied".
        if (line.startsWith("Debug: "))
            lines.append(line.mid(7));
    }
    return lines;
}

bool copyTree(const QString &source, const QString &dest)
{
    // Made before the entries are read, so an empty source folder is copied too.
    QDir().mkpath(dest);
    const QDir sourceDir(source);
    const QFileInfoList entries = sourceDir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = dest + "/" + entry.fileName();
        // Folders recurse and files are copied. QFile::copy does not overwrite, so a file already
        // at the target ends the copy with false.
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // QDirIterator promises no order; sorting makes lists comparable.
    files.sort();
    return files;
}
