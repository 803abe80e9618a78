#pragma once

// A temporary application folder for Skiff: a copy of the built launcher beside its own
// plugins/ and settings.ini, and a TMPDIR of its own that holds the command channel. Processes
// are started the way the client starts them; the recording plug-in tells what each received.

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

struct StarterRecord
{
    qint64 pid = 0;
    QString what;
};

class LauncherFolder
{
public:
    enum class Starter { Recording, Shipped, None };

    explicit LauncherFolder(Starter starter = Starter::Recording);
    ~LauncherFolder();
    LauncherFolder(const LauncherFolder &) = delete;
    LauncherFolder &operator=(const LauncherFolder &) = delete;

    bool isValid() const { return m_valid; }
    // Why the folder is not valid: what could not be made or copied.
    QString errorString() const { return m_errorString; }
    QString path() const { return m_app.path(); }
    QString filePath(const QString &relative) const;
    QString tempPath() const { return m_temp.path(); }
    // The user's runtime folder the launcher is given ($XDG_RUNTIME_DIR), mode 0700.
    QString runtimePath() const { return m_temp.path() + "/runtime"; }
    // Where the launcher keeps its per-user files ($XDG_DATA_HOME/Skiff).
    QString dataPath() const { return m_temp.path() + "/data/Skiff"; }
    // The user's cache folder ($XDG_CACHE_HOME).
    QString cachePath() const { return m_temp.path() + "/cache"; }
    // Later starts run as uid (through setpriv, so only as root): the folder, its runtime, data
    // and cache folders become that user's, and the temporary folder is opened up like /tmp.
    bool runAs(uint uid);
    // Changes the environment of later starts; an empty value removes the variable.
    void setEnvironment(const QString &name, const QString &value);

    bool writeFile(const QString &relative, const QByteArray &content) const;
    // Places the recording plug-in at a path relative to the application folder.
    bool copyRecordingStarter(const QString &relative) const;
    void setExitAnswer(bool restart) const;

    // Starts the launcher (or another program file of the folder); the folder keeps the process.
    QProcess *start(const QStringList &arguments = {}, const QString &workingDirectory = {},
                    const QString &program = {});
    // Starts the launcher and waits until it has loaded the recording plug-in, as the instance
    // that takes the channel does; null when it did not within the time-out.
    QProcess *startLoaded(const QStringList &arguments = {}, const QString &program = {});
    // Waits until the process pid has loaded the recording plug-in.
    bool waitForLoaded(qint64 pid) const;
    // Starts the launcher held at a gate: it runs only once the file gate exists, so that
    // several starts reach their decision in the same instant.
    QProcess *startGated(const QString &gate);
    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    static int finish(QProcess *process, int msecs = 15000);
    // What the process (and a successor it started) wrote to standard error, by line, without
    // the lines that describe the start for support ("start: ...", "plug-in: ...").
    QStringList errorLines(QProcess *process) const;
    // Every line of it.
    QStringList allErrorLines(QProcess *process) const;
    // True for a line that describes the start for support.
    static bool isDetailLine(const QString &line);

    QList<StarterRecord> records() const;
    QStringList recordsOf(qint64 pid) const;
    // Process ids that loaded the recording plug-in, in load order.
    QList<qint64> loadedPids() const;
    // The channel's socket files in the runtime folder (or in folder, when given).
    QStringList channelEntries(const QString &folder = {}) const;
    // True when something accepts a connection on the channel.
    bool channelAnswers(const QString &folder = {}) const;

    // Kills every process that was started or that loaded the recording plug-in.
    void killAll();

private:
    QTemporaryDir m_app;
    QTemporaryDir m_temp;
    QProcessEnvironment m_environment;
    QList<QProcess *> m_processes;
    QList<qint64> m_childPids;
    int m_runAs = -1;
    bool m_valid = false;
    QString m_errorString;

    bool prepare(Starter starter);
    bool makeFolder(const QString &folder);
    bool copyFile(const QString &source, const QString &dest);
};
