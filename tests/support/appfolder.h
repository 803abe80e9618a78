#pragma once

// A temporary application folder: a copy of pluginsetup beside its own settings.ini and
// plugins/, run the way the client starts it, and read back afterwards.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AppFolder
{
public:
    // withCpuType: also place the cputype program beside pluginsetup.
    explicit AppFolder(bool withCpuType = true);

    bool isValid() const { return m_valid; }
    // Why the folder is not valid: what could not be made or copied.
    QString errorString() const { return m_errorString; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const;

    // The sample payload (or a subset of its folders) as this folder's plugins/.
    bool copySamplePayload(const QStringList &folders = {});
    bool writeFile(const QString &relative, const QByteArray &content) const;
    QByteArray readFile(const QString &relative) const;
    void writeSettings(const QByteArray &ini) const { writeFile("settings.ini", ini); }
    // Puts a shell script in the place of the client's CPU-type program.
    bool writeCpuType(const QByteArray &script) const;

    // Runs pluginsetup; returns its exit code, or -1 when it did not end normally.
    int run(const QStringList &arguments = {}, const QString &workingDirectory = {});
    // plugin.log without its final line feed, split into lines, after the line that opens every
    // run (its time differs from run to run; openingLine() gives it).
    QStringList logLines() const;
    // Lines of logLines() that carry the "Debug: " prefix, without it.
    QStringList debugLines() const;
    // The first line of plugin.log when it is a run's opening line (date and time, mode, client
    // version, folder), or empty.
    QString openingLine() const;

private:
    bool copyProgram(const QString &program, const QString &name);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_errorString;
};

// Recursively copies a folder; used for payload fixtures.
bool copyTree(const QString &source, const QString &dest);
// Every file below root, as paths relative to root, sorted.
QStringList filesBelow(const QString &root);
