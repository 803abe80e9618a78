/*
 * Builds two temporary folders, one for the application and one for TMPDIR and the user's folders,
 * and runs launcher processes in them. prepare() fills both and sets the environment that start()
 * hands to later processes. The processes and the test share plain files in the application
 * folder: the plug-in appends to starter-signals.txt, which records() parses for waitForLoaded(),
 * loadedPids() and killAll(), and standard error goes to one numbered file per start. runAs() and
 * setEnvironment() therefore have to come before the start they are meant for.
 */
#include "tests/launcher/launcherfolder.h"

#include "platform/platformnames.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A start that takes the channel loads the plug-in within moments; this leaves room for a
// loaded machine.
constexpr int LaunchTimeoutMs = 15000;

} // namespace

LauncherFolder::LauncherFolder(Starter starter)
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_valid = prepare(starter);
}

// Stops at the first step that fails and leaves its reason in m_errorString. With Starter::None
// the plug-in's folder is made but stays empty.
bool LauncherFolder::prepare(Starter starter)
{
    for (const QTemporaryDir *dir : {&m_app, &m_temp}) {
        if (!dir->isValid()) {
            m_errorString = "no temporary folder: " + dir->errorString();
            return false;
        }
    }
    m_environment.insert("TMPDIR", m_temp.path());
    m_environment.insert("XDG_RUNTIME_DIR", runtimePath());
    m_environment.insert("XDG_DATA_HOME", m_temp.path() + "/data");
    m_environment.insert("XDG_CACHE_HOME", cachePath());
    m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (!makeFolder(runtimePath()))
        return false;
    // The folder has to exist before its mode can be set, hence this order.
    if (!QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_errorString = "cannot make " + runtimePath() + " private";
        return false;
    }
    if (!makeFolder(filePath("logs")) || !copyFile(SKIFF_BINARY, filePath(platform::launcherFileName())))
        return false;
    const QString starterPath = filePath(platform::pluginStarterRelativePath());
    if (!makeFolder(QFileInfo(starterPath).path()))
        return false;
    if (starter == Starter::Recording)
        return copyFile(RECORDING_STARTER, starterPath);
    if (starter == Starter::Shipped)
        return copyFile(SHIPPED_STARTER, starterPath);
    return true;
}

bool LauncherFolder::makeFolder(const QString &folder)
{
    if (QDir().mkpath(folder))
        return true;
    m_errorString = "cannot make " + folder;
    return false;
}

// QFile::copy() does not overwrite, so an existing dest counts as a failure.
bool LauncherFolder::copyFile(const QString &source, const QString &dest)
{
    QFile file(source);
    if (file.copy(dest))
        return true;
    m_errorString = "cannot copy " + source + " to " + dest + ": " + file.errorString();
    return false;
}

LauncherFolder::~LauncherFolder()
{
    // This has to run while m_app still exists, because killAll() finds detached successors
    // through the record file there. The two temporary folders go after this body, with the
    // members.
    killAll();
    qDeleteAll(m_processes);
}

bool LauncherFolder::runAs(uint uid)
{
#ifdef Q_OS_UNIX
    // Gives root and all below it to uid, which serves as the group id too. lchown() changes a
    // symbolic link itself and not its target. It stands before "&& ok" so that one failure does
    // not end the walk, yet still makes the result false.
    const auto chownTree = [uid](const QString &root) {
        bool ok = ::chown(QFile::encodeName(root).constData(), uid, uid) == 0;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, uid) == 0 && ok;
        return ok;
    };
    // prepare() made just the runtime folder; data and cache must exist before they can change
    // owner.
    QDir().mkpath(m_temp.path() + "/data");
    QDir().mkpath(cachePath());
    bool ok = chownTree(path()) && chownTree(runtimePath()) && chownTree(m_temp.path() + "/data")
            && chownTree(cachePath());
    // QTemporaryDir makes its folder for the owner alone, so the other user could not reach the
    // folders inside. 01777 lets everyone in, and the sticky bit keeps users from removing each
    // other's entries.
    ok = ok && ::chmod(QFile::encodeName(m_temp.path()).constData(), 01777) == 0;
    m_runAs = int(uid);
    return ok;
#else
    Q_UNUSED(uid)
    return false;
#endif
}

void LauncherFolder::setEnvironment(const QString &name, const QString &value)
{
    if (value.isEmpty())
        m_environment.remove(name);
    else
        m_environment.insert(name, value);
}

QString LauncherFolder::filePath(const QString &relative) const
{
    return m_app.path() + "/" + relative;
}

// Makes missing parent folders and replaces old content. A short write counts as failure, not just
// a file that cannot be opened.
bool LauncherFolder::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// False also when a file is already at that path, since the copy does not replace it.
bool LauncherFolder::copyRecordingStarter(const QString &relative) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).path());
    return QFile::copy(RECORDING_STARTER, target);
}

// The plug-in reads this file when the exit request arrives, so the answer can still be changed
// while a launcher runs.
void LauncherFolder::setExitAnswer(bool restart) const
{
    writeFile("starter-exit-answer.txt", restart ? "true" : "false");
}

// An empty program means the launcher, a relative one is looked up in the application folder, and
// an absolute one, such as /bin/sh, is taken as it is.
QProcess *LauncherFolder::start(const QStringList &arguments, const QString &workingDirectory,
                                const QString &program)
{
    auto *process = new QProcess;
    // Appended before the log file is named: the first process writes to logs/1.txt, the second to
    // logs/2.txt. allErrorLines() relies on this order, so entries must not be removed or moved.
    m_processes.append(process);
    const QString programFile = program.isEmpty() ? platform::launcherFileName() : program;
    const QString programPath = QDir::isAbsolutePath(programFile) ? programFile : filePath(programFile);
    if (m_runAs >= 0) {
        const QString id = QString::number(m_runAs);
        process->setProgram("setpriv");
        // setpriv replaces itself with the program, so the process id and exit code are the
        // launcher's own.
        process->setArguments(QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", programPath} + arguments);
    } else {
        process->setProgram(programPath);
        process->setArguments(arguments);
    }
    process->setWorkingDirectory(workingDirectory.isEmpty() ? path() : workingDirectory);
    process->setProcessEnvironment(m_environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(filePath("logs/" + QString::number(m_processes.size()) + ".txt"));
    process->start();
    process->waitForStarted();
    // Kept because QProcess forgets the id once the process ends, while killAll() must still tell
    // direct children from successors.
    m_childPids.append(process->processId());
    return process;
}

QProcess *LauncherFolder::startLoaded(const QStringList &arguments, const QString &program)
{
    QProcess *process = start(arguments, {}, program);
    // After a time-out the process goes on running, and its QProcess stays in m_processes for
    // killAll().
    return waitForLoaded(process->processId()) ? process : nullptr;
}

bool LauncherFolder::waitForLoaded(qint64 pid) const
{
    return QTest::qWaitFor([&] {
        const QStringList records = recordsOf(pid);
        // The plug-in writes "loaded" from its constructor, ahead of its other lines, so looking
        // at the first record is enough.
        return !records.isEmpty() && records.first().startsWith("loaded");
    }, LaunchTimeoutMs);
}

// The word "sh" after the script fills $0, which makes gate $1 and the launcher's path $2. The
// loop does not sleep, so starts waiting on the same gate leave it close together.
QProcess *LauncherFolder::startGated(const QString &gate)
{
#ifdef Q_OS_UNIX
    // exec keeps the process id, so the QProcess goes on to stand for the launcher.
    QProcess *process = start({"-c", "while [ ! -e \"$1\" ]; do :; done; exec \"$2\"", "sh", gate,
                               filePath(platform::launcherFileName())},
                              {}, "/bin/sh");
    return process;
#else
    Q_UNUSED(gate)
    return start();
#endif
}

int LauncherFolder::finish(QProcess *process, int msecs)
{
    // waitForFinished() says false for a process that has ended already.
    const bool ended = process->state() == QProcess::NotRunning || process->waitForFinished(msecs);
    // A crash and a time-out both give -1. After a time-out the process is still running.
    if (!ended || process->exitStatus() != QProcess::NormalExit)
        return -1;
    return process->exitCode();
}

QStringList LauncherFolder::allErrorLines(QProcess *process) const
{
    const int index = m_processes.indexOf(process) + 1;
    return textLines(filePath("logs/" + QString::number(index) + ".txt"));
}

bool LauncherFolder::isDetailLine(const QString &line)
{
    return line.startsWith("start: ") || line.startsWith("plug-in: ");
}

QStringList LauncherFolder::errorLines(QProcess *process) const
{
    QStringList lines = allErrorLines(process);
    lines.erase(std::remove_if(lines.begin(), lines.end(), isDetailLine), lines.end());
    return lines;
}

QList<StarterRecord> LauncherFolder::records() const
{
    QList<StarterRecord> result;
    QFile file(filePath("starter-signals.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int blank = line.indexOf(' ');
        // For "4711 loaded --x" the blank is at 4, which gives pid 4711 and the text "loaded --x".
        // The empty piece after the last line feed has no blank (-1) and is skipped, as is a line
        // that begins with one.
        if (blank <= 0)
            continue;
        result.append({line.left(blank).toLongLong(), QString::fromUtf8(line.mid(blank + 1))});
    }
    return result;
}

QStringList LauncherFolder::recordsOf(qint64 pid) const
{
    QStringList result;
    const QList<StarterRecord> all = records();
    for (const StarterRecord &record : all) {
        if (record.pid == pid)
            result.append(record.what);
    }
    return result;
}

QList<qint64> LauncherFolder::loadedPids() const
{
    QList<qint64> pids;
    const QList<StarterRecord> all = records();
    for (const StarterRecord &record : all) {
        if (record.what.startsWith("loaded"))
            pids.append(record.pid);
    }
    return pids;
}

QStringList LauncherFolder::channelEntries(const QString &folder) const
{
    // QDir::System is needed for sockets to be listed at all. The name pattern also matches lock
    // files, which are taken out below.
    QStringList entries = QDir(folder.isEmpty() ? runtimePath() : folder).entryList(QStringList{"localhost*"}, QDir::AllEntries | QDir::System);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QString &entry) { return entry.endsWith(".lock"); }),
                  entries.end());
    return entries;
}

bool LauncherFolder::channelAnswers(const QString &folder) const
{
    const QString in = folder.isEmpty() ? runtimePath() : folder;
    const QStringList entries = channelEntries(in);
    for (const QString &entry : entries) {
        QLocalSocket socket;
        // A socket file left by a dead server refuses the connection, so the loop goes on to the
        // next entry. A live server sees a real connection that ends without a message.
        socket.connectToServer(in + "/" + entry);
        if (socket.waitForConnected(1000))
            return true;
    }
    return false;
}

void LauncherFolder::killAll()
{
    for (QProcess *process : qAsConst(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
#ifdef Q_OS_UNIX
    // Successors started detached are no children of ours; the plug-in told their ids.
    const QList<qint64> pids = loadedPids();
    for (qint64 pid : pids) {
        if (m_childPids.contains(pid))
            continue;
        // Only while the id still names one of this folder's launchers.
        const QString exe = QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget();
        // An id that is gone has no link target, so it fails the prefix test and is skipped. The
        // slash after path() keeps a folder whose name merely begins the same from matching.
        // Without /proc the test does not apply.
        if (QFile::exists("/proc/self/exe") && !exe.startsWith(path() + "/"))
            continue;
        ::kill(pid_t(pid), SIGKILL);
    }
#endif
}
