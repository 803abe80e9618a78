// Black-box tests of Skiff: real launcher processes in a temporary application folder, each
// test with its own TMPDIR (where the command channel lives) and the offscreen platform.

#include "tests/launcher/launcherfolder.h"

#include "platform/platformnames.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLibraryInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace {

constexpr int LaunchTimeoutMs = 15000;
// How long a successor that should not exist is given to show up.
constexpr int NoSuccessorGraceMs = 1500;

// A start decides within a few hundred milliseconds; this much leaves room for a loaded machine
// and still tells a start that waits out a lock.
constexpr int DecisionBudgetMs = 5000;

#ifdef Q_OS_UNIX
const QStringList AsNobody{"--reuid=65534", "--regid=65534", "--clear-groups"};

// Why no program can be run as another user here; empty when one can.
QString otherUserUnavailable()
{
    if (::geteuid() != 0)
        return "only root can run a program under another uid";
    if (QProcess::execute("setpriv", AsNobody + QStringList{"true"}) != 0)
        return "setpriv cannot run a program as uid 65534 here";
    return {};
}

bool asNobody(const QStringList &command)
{
    return QProcess::execute("setpriv", AsNobody + command) == 0;
}

// The user whose start meets what another user planted: not root, who may remove anything.
constexpr uint VictimUid = 65533;

// The channel's name as anyone can work it out from the user's uid.
QString uidChannelName(uint uid = ::geteuid())
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::number(uid), QCryptographicHash::Sha256);
    return "localhost-" + QString::fromLatin1(digest.toHex().left(16));
}
#endif

const QStringList SenderLines{"could connect", "shouldContinue():  false"};

// Exit statuses of a start that only hands over a command.
constexpr int StillRunning = 1;
constexpr int NotReached = 2;

#ifdef Q_OS_UNIX
// The election lock of the user's channel in the folder's runtime folder.
QString lockPathOf(const LauncherFolder &folder)
{
    return folder.runtimePath() + "/" + uidChannelName() + ".lock";
}

// Holds the kernel lock on a file, as a start of the launcher does while it decides.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};

// True while another process holds the lock on path.
bool lockHeldElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The number of the descriptor the process would get next.
int lowestFreeDescriptor(qint64 pid)
{
    const QStringList entries = QDir("/proc/" + QString::number(pid) + "/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QSet<int> used;
    for (const QString &entry : entries)
        used.insert(entry.toInt());
    int free = 0;
    while (used.contains(free))
        ++free;
    return free;
}

// Every switch away from any of the process's threads so far: each time one slept or was woken.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = "/proc/" + QString::number(pid) + "/task";
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const QStringList lines = textLines(tasks + "/" + thread + "/status");
        for (const QString &line : lines) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.section(':', 1).trimmed().toLongLong();
        }
    }
    return total;
}
#endif

bool waitForRecord(const LauncherFolder &folder, qint64 pid, const QString &what, int count = 1)
{
    return QTest::qWaitFor([&] { return folder.recordsOf(pid).count(what) >= count; }, LaunchTimeoutMs);
}

// Ended, or ended and not yet reaped by its parent.
bool processEnded(qint64 pid)
{
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

bool waitForLine(const LauncherFolder &folder, QProcess *process, const QString &line)
{
    return QTest::qWaitFor([&] { return folder.errorLines(process).contains(line); }, LaunchTimeoutMs);
}

} // namespace

class tst_Skiff : public QObject
{
    Q_OBJECT

private slots:
    void secondStartsDeliverShowUp();
    void exitRequest_data();
    void exitRequest();
    void exitRequestWithoutInstance();
    void exitRequestUnanswered();
    void updateRestartTakesOver();
    void notAnUpdateRestart_data();
    void notAnUpdateRestart();
    void simultaneousStartsElectOne_data();
    void simultaneousStartsElectOne();
    void pluginPath_data();
    void pluginPath();
    void shippedPluginShowsClientWindow();
    void otherUserCannotUseChannel();
    void foreignChannel_data();
    void foreignChannel();
    void runtimeFolder_data();
    void runtimeFolder();
    void longTemporaryFolder();
    void killedInstanceIsReplaced();
    void logFileKeepsEveryStart();
    void logFileSizeBound();
    void logFileKeepsOurLinesWhateverTheUsersRules();
    void foreignQtPluginIsNamed();
    void descriptorShortageDoesNotDeafen();
    void slowListenIsWaitedFor();
    void lockHolderIsNeverJoined_data();
    void lockHolderIsNeverJoined();
    void removedSocketIsPlacedAnew();
    void removedChannelFolderIsMadeAnew_data();
    void removedChannelFolderIsMadeAnew();
    void idleInstanceSleeps();
};

void tst_Skiff::secondStartsDeliverShowUp()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QCOMPARE(folder.errorLines(instance), (QStringList{"could not connect", "shouldContinue():  true"}));
    QCOMPARE(folder.channelEntries().size(), 1);

    QProcess *second = folder.start();
    QCOMPARE(LauncherFolder::finish(second), 0);
    QCOMPARE(folder.errorLines(second), SenderLines);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));

    QProcess *third = folder.start();
    QCOMPARE(LauncherFolder::finish(third), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal", 2));

    // Neither sender built a window, so neither loaded the plug-in.
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
    QCOMPARE(folder.recordsOf(pid).mid(1), (QStringList{"appRefreshSignal", "appRefreshSignal"}));
    QCOMPARE(folder.errorLines(instance).mid(2),
             (QStringList{"command:  \"CMD:showUp\"", "ShowUp()", "command:  \"CMD:showUp\"", "ShowUp()"}));
    QCOMPARE(instance->state(), QProcess::Running);
}

void tst_Skiff::exitRequest_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("launcherName");
    QTest::addColumn<bool>("successor");

    const QString shipped = platform::launcherFileName();
    QTest::newRow("plug-in answers false") << false << shipped << false;
    QTest::newRow("plug-in asks for a restart") << true << shipped << true;
    QTest::newRow("restart program stored under another name") << true << QString("Skiff-old") << false;
}

void tst_Skiff::exitRequest()
{
    QFETCH(bool, restart);
    QFETCH(QString, launcherName);
    QFETCH(bool, successor);

    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    if (launcherName != platform::launcherFileName())
        QVERIFY(QFile::rename(folder.filePath(platform::launcherFileName()), folder.filePath(launcherName)));
    folder.setExitAnswer(restart);

    QProcess *instance = folder.startLoaded({}, launcherName);
    QVERIFY(instance);
    const qint64 pid = instance->processId();

    QProcess *sender = folder.start({"exitUninstall"}, {}, launcherName);
    QCOMPARE(LauncherFolder::finish(sender), 0);
    // An uninstaller deletes the files right after: the instance must be gone by then.
    QVERIFY(processEnded(pid));
    QCOMPARE(folder.errorLines(sender), QStringList{"exitUninstall..."} + SenderLines);
    QCOMPARE(LauncherFolder::finish(instance), 0);
    QCOMPARE(folder.recordsOf(pid).mid(1), QStringList{"exitSignal"});
    QVERIFY(folder.errorLines(instance).contains(QString("exitApplication loader ") + (restart ? "true" : "false")));

    if (!successor) {
        QTest::qWait(NoSuccessorGraceMs);
        QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
        QVERIFY(!folder.channelAnswers());
        return;
    }

    QVERIFY(QTest::qWaitFor([&] { return folder.loadedPids().size() >= 2; }, LaunchTimeoutMs));
    QTest::qWait(NoSuccessorGraceMs);
    const QList<qint64> loaded = folder.loadedPids();
    QCOMPARE(loaded.size(), 2);
    const qint64 successorPid = loaded.at(1);
    QCOMPARE(folder.recordsOf(successorPid), QStringList{"loaded updaterestart"});

    // The successor owns the channel now: a plain start reaches it, and so does the next exit.
    folder.setExitAnswer(false);
    QProcess *plain = folder.start();
    QCOMPARE(LauncherFolder::finish(plain), 0);
    QCOMPARE(folder.errorLines(plain), SenderLines);
    QVERIFY(waitForRecord(folder, successorPid, "appRefreshSignal"));
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QVERIFY(waitForRecord(folder, successorPid, "exitSignal"));
    QVERIFY(QTest::qWaitFor([&] { return !folder.channelAnswers(); }, LaunchTimeoutMs));
    QCOMPARE(folder.loadedPids().size(), 2);
}

void tst_Skiff::exitRequestWithoutInstance()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *sender = folder.start({"exitUninstall"});
    QCOMPARE(LauncherFolder::finish(sender), 0);
    // Nothing is written to a socket that never connected, so Qt has nothing to warn about.
    QCOMPARE(folder.errorLines(sender), QStringList{"exitUninstall..."} + SenderLines);
    QVERIFY(folder.channelEntries().isEmpty());
    QVERIFY(folder.loadedPids().isEmpty());
}

// The plug-in may keep the client running; the uninstaller is not kept waiting for ever.
void tst_Skiff::exitRequestUnanswered()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    QVERIFY(folder.writeFile("starter-exit-answer.txt", "never"));

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QProcess *sender = folder.start({"exitUninstall"});
    // The uninstaller must not delete the files of a client that still runs.
    QCOMPARE(LauncherFolder::finish(sender, 30000), StillRunning);
    QCOMPARE(folder.errorLines(sender),
             (QStringList{"exitUninstall...", "could connect", "the running instance did not end within 10000 ms",
                          "shouldContinue():  false"}));
    QCOMPARE(folder.recordsOf(pid).mid(1), QStringList{"exitSignal"});
    QCOMPARE(instance->state(), QProcess::Running);
}

// Started by hand beside a healthy instance, the restart takes the channel, and the old
// instance, no longer reachable, ends as if it had been asked to exit.
void tst_Skiff::updateRestartTakesOver()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *old = folder.startLoaded();
    QVERIFY(old);
    const qint64 oldPid = old->processId();

    QProcess *restarted = folder.startLoaded({"updaterestart"});
    QVERIFY(restarted);
    const qint64 pid = restarted->processId();
    QCOMPARE(folder.errorLines(restarted),
             (QStringList{"updaterestart...", "could not connect", "shouldContinue():  true"}));

    QCOMPARE(LauncherFolder::finish(old), 0);
    QCOMPARE(folder.recordsOf(oldPid).mid(1), QStringList{"exitSignal"});
    QVERIFY(folder.errorLines(old).contains("exitApplication loader false"));

    QProcess *plain = folder.start();
    QCOMPARE(LauncherFolder::finish(plain), 0);
    QCOMPARE(folder.errorLines(plain), SenderLines);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(restarted->state(), QProcess::Running);
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QCOMPARE(LauncherFolder::finish(restarted), 0);
    QCOMPARE(folder.loadedPids(), (QList<qint64>{oldPid, pid}));
}

void tst_Skiff::notAnUpdateRestart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("as second argument") << QStringList{"--restart", "updaterestart"};
    QTest::newRow("in capitals") << QStringList{"UPDATERESTART"};
    QTest::newRow("exitUninstall as second argument") << QStringList{"now", "exitUninstall"};
}

void tst_Skiff::notAnUpdateRestart()
{
    QFETCH(QStringList, arguments);

    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();

    QProcess *plain = folder.start(arguments);
    QCOMPARE(LauncherFolder::finish(plain), 0);
    QCOMPARE(folder.errorLines(plain), SenderLines);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
}

void tst_Skiff::simultaneousStartsElectOne_data()
{
    QTest::addColumn<int>("starts");
    QTest::newRow("10 at once") << 10;
    QTest::newRow("40 at once") << 40;
}

void tst_Skiff::simultaneousStartsElectOne()
{
    QFETCH(int, starts);
    const int Starts = starts;
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    const QString gate = folder.filePath("go");
    QList<QProcess *> processes;
    for (int i = 0; i < Starts; ++i)
        processes.append(folder.startGated(gate));
    QVERIFY(folder.writeFile("go", ""));

    const auto finished = [&] {
        int count = 0;
        for (QProcess *process : qAsConst(processes))
            count += process->state() == QProcess::NotRunning ? 1 : 0;
        return count;
    };
    // Every start decides quickly, however many start at once.
    QVERIFY2(QTest::qWaitFor([&] { return finished() >= Starts - 1; }, DecisionBudgetMs),
             qPrintable(QString::number(finished())));
    QVERIFY(QTest::qWaitFor([&] { return folder.loadedPids().size() >= 1; }, LaunchTimeoutMs));
    QTest::qWait(NoSuccessorGraceMs);

    QCOMPARE(finished(), Starts - 1);
    QProcess *running = nullptr;
    for (QProcess *process : qAsConst(processes)) {
        if (process->state() != QProcess::NotRunning) {
            running = process;
            continue;
        }
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        // A start may have waited for the one that was becoming the instance.
        QStringList lines = folder.errorLines(process);
        if (!lines.isEmpty() && lines.first().startsWith("command channel: waiting for the start that holds "))
            lines.removeFirst();
        QCOMPARE(lines, SenderLines);
    }
    QVERIFY(running);
    QCOMPARE(folder.loadedPids(), QList<qint64>{running->processId()});
    // Every other start handed its show-up request to the one that runs.
    QVERIFY(waitForRecord(folder, running->processId(), "appRefreshSignal", Starts - 1));
}

void tst_Skiff::pluginPath_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<QString>("starterAt");
    QTest::addColumn<QString>("junkAt");
    QTest::addColumn<bool>("plantInWorkingDirectory");
    QTest::addColumn<bool>("loaded");
    // For a library that is not loaded: a text in the loader's logged error; %1 is the
    // application folder.
    QTest::addColumn<QString>("error");

    const QByteArray subFolderKey = SettingsBuilder().pluginStarter("client/libStarter.so");
    const QString shipped = platform::pluginStarterRelativePath();
    const QString configured = "plugins/client/libStarter.so";
    QTest::newRow("settings key names a file in a sub-folder")
            << subFolderKey << false << configured << shipped << false << true << QString();
    // settings.ini is UTF-8, as the installer reads it too.
    QTest::newRow("non-ASCII file name in the key")
            << SettingsBuilder().pluginStarter("kli\xc3\xabnt/St\xc3\xa4rter.so").bytes() << false
            << QString::fromUtf8("plugins/kli\u00ebnt/St\u00e4rter.so") << shipped << false << true << QString();
    QTest::newRow("reinstall.txt restores the default")
            << subFolderKey << true << shipped << configured << false << true << QString();
    QTest::newRow("empty key") << SettingsBuilder().pluginStarter("").bytes() << false << shipped << QString() << false << true << QString();
    QTest::newRow("no settings.ini") << QByteArray() << false << shipped << QString() << false << true << QString();
    QTest::newRow("library planted in the working directory")
            << QByteArray() << false << QString() << QString() << true << false
            << "\"The shared library was not found.\"";
    QTest::newRow("plug-in missing") << QByteArray() << false << QString() << QString() << false << false
            << "\"The shared library was not found.\"";
    QTest::newRow("plug-in file is no library") << QByteArray() << false << QString() << shipped << false << false
            << "%1/" + shipped;
}

void tst_Skiff::pluginPath()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, reinstall);
    QFETCH(QString, starterAt);
    QFETCH(QString, junkAt);
    QFETCH(bool, plantInWorkingDirectory);
    QFETCH(bool, loaded);
    QFETCH(QString, error);

    LauncherFolder folder(LauncherFolder::Starter::None);
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    if (!settings.isEmpty())
        QVERIFY(folder.writeFile("settings.ini", settings));
    if (reinstall)
        QVERIFY(folder.writeFile("reinstall.txt", "1"));
    if (!starterAt.isEmpty())
        QVERIFY(folder.copyRecordingStarter(starterAt));
    if (!junkAt.isEmpty())
        QVERIFY(folder.writeFile(junkAt, "not a library"));

    QTemporaryDir elsewhere;
    QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
    QString workingDirectory = folder.path();
    if (plantInWorkingDirectory) {
        // A planted library records into the application folder all the same, so loading it shows.
        workingDirectory = elsewhere.path();
        QVERIFY(QDir().mkpath(elsewhere.path() + "/plugins"));
        QVERIFY(QFile::copy(RECORDING_STARTER, elsewhere.path() + "/" + platform::pluginStarterRelativePath()));
    }

    QProcess *instance = folder.start({}, workingDirectory);
    const qint64 pid = instance->processId();
    QVERIFY(waitForLine(folder, instance, "shouldContinue():  true"));
    if (loaded)
        QVERIFY(folder.waitForLoaded(pid));

    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    // Without the plug-in the exit request ends the launcher directly.
    QCOMPARE(LauncherFolder::finish(instance), 0);

    const QStringList lines = folder.errorLines(instance);
    QCOMPARE(lines.contains("reinstall.txt found"), reinstall);
    QCOMPARE(folder.loadedPids(), loaded ? QList<qint64>{pid} : QList<qint64>());
    if (loaded) {
        QCOMPARE(folder.recordsOf(pid).mid(1), QStringList{"exitSignal"});
        return;
    }
    const QString expected = error.contains("%1") ? error.arg(folder.path()) : error;
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith('"') && line.contains(expected);
    });
    QVERIFY2(named, qPrintable(lines.join('\n')));
    // The file it looked for, with the reason; and the artist saw the window at this first start.
    const QStringList details = folder.allErrorLines(instance);
    const QString file = "plug-in: not loaded: \"" + folder.filePath(platform::pluginStarterRelativePath()) + "\" ";
    QVERIFY2(std::any_of(details.begin(), details.end(), [&](const QString &line) {
                 return line.startsWith(file) && line.contains(expected);
             }),
             qPrintable(details.join('\n')));
    QVERIFY(details.contains("plug-in: the window about the missing plug-in is shown"));
}

void tst_Skiff::shippedPluginShowsClientWindow()
{
    LauncherFolder folder(LauncherFolder::Starter::Shipped);
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    QVERIFY(folder.writeFile("settings.ini", SettingsBuilder().user("alice")));

    QProcess *instance = folder.start();
    QVERIFY(waitForLine(folder, instance, "shouldContinue():  true"));
    QCOMPARE(LauncherFolder::finish(folder.start()), 0);
    QVERIFY(waitForLine(folder, instance,
                        "PluginStarter: showing \"The render client is running.\\nUser: alice\\nClient version: 2.3.10\""));

    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QCOMPARE(LauncherFolder::finish(instance), 0);
    const QStringList lines = folder.errorLines(instance);
    QVERIFY(lines.contains("PluginStarter: exitSignal()"));
    QVERIFY(lines.contains("exitApplication loader false"));
}

void tst_Skiff::otherUserCannotUseChannel()
{
#ifndef Q_OS_UNIX
    QSKIP("runs a client under another uid with setpriv, which needs Unix");
#else
    const QString why = otherUserUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    const QStringList entries = folder.channelEntries();
    QCOMPARE(entries.size(), 1);
    const QString socketPath = folder.runtimePath() + "/" + entries.first();
    // Let the other user reach the socket file, so that only the socket's own access rights
    // can turn it away.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(folder.tempPath(), open));
    QVERIFY(QFile::setPermissions(folder.runtimePath(), open));
    QCOMPARE(QProcess::execute("setpriv", AsNobody + QStringList{"test", "-e", socketPath}), 0);

    constexpr int ClientNotConnected = 1;
    QCOMPARE(QProcess::execute("setpriv", AsNobody + QStringList{CHANNEL_CLIENT, socketPath, "CMD:exit"}),
             ClientNotConnected);
    // The owner still reaches it through the same path.
    QCOMPARE(QProcess::execute(CHANNEL_CLIENT, {socketPath, "CMD:showUp"}), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.recordsOf(pid).mid(1), QStringList{"appRefreshSignal"});
    QCOMPARE(instance->state(), QProcess::Running);
#endif
}

void tst_Skiff::foreignChannel_data()
{
    QTest::addColumn<QString>("plant");
    // True where the temporary folder's "skiff-<uid>" cannot be had and the channel lives in
    // the user's cache folder instead.
    QTest::addColumn<bool>("inCache");
    // What the start says about the planted thing.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("another user listens on the name computed from the uid") << "listener" << false << QString();
    QTest::newRow("another user's stale socket on that name") << "stale socket" << false << QString();
    QTest::newRow("another user's lock file on that name") << "lock file" << false << QString();
    QTest::newRow("another user's folder in place of ours") << "folder" << true << "belongs to uid 65534";
    QTest::newRow("another user's link in place of our folder") << "link" << true << "Not a directory";
    QTest::newRow("another user's file in place of our folder") << "file" << true << "Not a directory";
    QTest::newRow("another user's FIFO in place of our folder") << "fifo" << true << "Not a directory";
    QTest::newRow("another user's server inside our own folder") << "server in our folder" << false << QString();
}

// Another user of the machine prepares the shared temporary folder before the user's first
// start: whatever is planted, the launcher neither talks to it nor waits on it. The user is
// not root here, since root may remove what the other user planted.
void tst_Skiff::foreignChannel()
{
    QFETCH(QString, plant);
    QFETCH(bool, inCache);
    QFETCH(QString, refusal);
#ifndef Q_OS_UNIX
    QSKIP("plants files of another uid with setpriv, which needs Unix");
#else
    const QString why = otherUserUnavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    // A shared temporary folder like /tmp, and no runtime folder: the launcher must make a
    // folder of its own there.
    QVERIFY(folder.runAs(VictimUid));
    folder.setEnvironment("XDG_RUNTIME_DIR", {});

    QTemporaryDir foreign("/tmp/skiff-foreign-XXXXXX");
    QVERIFY2(foreign.isValid(), qPrintable(foreign.errorString()));
    QVERIFY(::chmod(QFile::encodeName(foreign.path()).constData(), 01777) == 0);
    const QString record = foreign.path() + "/received";
    const QString name = uidChannelName(VictimUid);
    const QString computed = folder.tempPath() + "/" + name;
    const QString ourFolder = folder.tempPath() + "/skiff-" + QString::number(VictimUid);
    QProcess listener;
    auto stopListener = qScopeGuard([&] {
        listener.kill();
        listener.waitForFinished();
    });
    const auto listenAsNobody = [&](const QString &path) {
        listener.start("setpriv", AsNobody + QStringList{CHANNEL_LISTENER, path, record});
        return QTest::qWaitFor([&] { return QFile::exists(record + ".ready"); }, LaunchTimeoutMs);
    };

    if (plant == "listener") {
        QVERIFY(listenAsNobody(computed));
    } else if (plant == "stale socket") {
        QCOMPARE(QProcess::execute("setpriv", AsNobody + QStringList{CHANNEL_LISTENER, computed, record, "stale"}), 0);
        QVERIFY(QFileInfo(computed).exists());
    } else if (plant == "lock file") {
        QVERIFY(asNobody({"sh", "-c", "echo 1 > \"$1\"", "sh", computed + ".lock"}));
    } else if (plant == "folder") {
        QVERIFY(asNobody({"mkdir", "-m", "0777", ourFolder}));
        QVERIFY(listenAsNobody(ourFolder + "/" + name));
    } else if (plant == "link") {
        QVERIFY(asNobody({"ln", "-s", foreign.path(), ourFolder}));
    } else if (plant == "file") {
        QVERIFY(asNobody({"touch", ourFolder}));
    } else if (plant == "fifo") {
        QVERIFY(asNobody({"mkfifo", ourFolder}));
    } else if (plant == "server in our folder") {
        // Only root could do this to a user; the sender's check of the peer catches it.
        QVERIFY(::mkdir(QFile::encodeName(ourFolder).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(ourFolder).constData(), VictimUid, VictimUid) == 0);
        QVERIFY(listenAsNobody(foreign.path() + "/socket"));
        QVERIFY(::rename(QFile::encodeName(foreign.path() + "/socket").constData(),
                         QFile::encodeName(ourFolder + "/" + name).constData()) == 0);
    }

    QProcess *instance = folder.start();
    const qint64 pid = instance->processId();
    QVERIFY2(QTest::qWaitFor([&] { return folder.loadedPids().size() == 1; }, DecisionBudgetMs),
             qPrintable(folder.errorLines(instance).join('\n')));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});

    // Single instance holds whatever was planted: a second start reaches the first, and so
    // does an exit request.
    QProcess *second = folder.start();
    QCOMPARE(LauncherFolder::finish(second, DecisionBudgetMs), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
    const QString cacheFolder = folder.cachePath() + "/skiff-channel-" + QString::number(VictimUid);
    QVERIFY(folder.channelAnswers(inCache ? cacheFolder : ourFolder));
    QCOMPARE(QFileInfo::exists(cacheFolder), inCache);
    if (inCache) {
        const QFileInfo made(cacheFolder);
        QCOMPARE(made.ownerId(), VictimUid);
        QCOMPARE(made.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::WriteGroup), QFile::Permissions());
        const QStringList lines = folder.errorLines(instance);
        QVERIFY2(lines.contains("command channel: \"" + ourFolder + ": " + refusal + "\""), qPrintable(lines.join('\n')));
    }
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"}), 30000), 0);
    QCOMPARE(LauncherFolder::finish(instance), 0);
    QTest::qWait(300);
    QVERIFY2(QFileInfo(record).size() == 0, "the other user's server received a command");
#endif
}

void tst_Skiff::runtimeFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("logged");

    QTest::newRow("the user's own, mode 0700") << "own" << true << QString();
    QTest::newRow("open to others") << "mode 0755" << false << "mode 755 lets others in";
    QTest::newRow("a link to a folder of the user's") << "link" << false << "Not a directory";
    QTest::newRow("too long for a socket address") << "long" << true << QString();
}

void tst_Skiff::runtimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, used);
    QFETCH(QString, logged);
#ifndef Q_OS_UNIX
    QSKIP("a Unix runtime folder");
#else
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    QString runtimePath = folder.runtimePath();
    if (runtime == "mode 0755") {
        QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(), 0755) == 0);
    } else if (runtime == "link") {
        runtimePath = folder.tempPath() + "/runtime-link";
        QVERIFY(QFile::link(folder.runtimePath(), runtimePath));
    } else if (runtime == "long") {
        runtimePath = folder.runtimePath() + "/" + QString(120, 'r');
        QVERIFY(QDir().mkpath(runtimePath));
        QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(), 0700) == 0);
    }
    folder.setEnvironment("XDG_RUNTIME_DIR", runtimePath);

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QCOMPARE(LauncherFolder::finish(folder.start(), DecisionBudgetMs), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));

    const QString fallback = folder.tempPath() + "/skiff-" + QString::number(::geteuid());
    QCOMPARE(folder.channelEntries(runtimePath).size(), used ? 1 : 0);
    QCOMPARE(folder.channelEntries(fallback).size(), used ? 0 : 1);
    if (!used) {
        const QStringList lines = folder.errorLines(instance);
        const bool said = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith("command channel: \"" + runtimePath + ": ") && line.contains(logged);
        });
        QVERIFY2(said, qPrintable(lines.join('\n')));
    }
#endif
}

void tst_Skiff::longTemporaryFolder()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    const QString longTemp = folder.tempPath() + "/" + QString(100, 't');
    QVERIFY(QDir().mkpath(longTemp));
    folder.setEnvironment("TMPDIR", longTemp);
    folder.setEnvironment("XDG_RUNTIME_DIR", {});

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QProcess *second = folder.start();
    QCOMPARE(LauncherFolder::finish(second, DecisionBudgetMs), 0);
    // Qt itself remarks on the missing runtime folder.
    QStringList lines = folder.errorLines(second);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith("QStandardPaths: "); }),
                lines.end());
    QCOMPARE(lines, SenderLines);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
}

void tst_Skiff::killedInstanceIsReplaced()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *killed = folder.startLoaded();
    QVERIFY(killed);
    killed->kill();
    QVERIFY(killed->waitForFinished());
    // Its socket file stays behind.
    QCOMPARE(folder.channelEntries().size(), 1);

    QProcess *instance = folder.start();
    const qint64 pid = instance->processId();
    QVERIFY(QTest::qWaitFor([&] { return folder.loadedPids().size() == 2; }, DecisionBudgetMs));
    QCOMPARE(folder.loadedPids().at(1), pid);
    QCOMPARE(LauncherFolder::finish(folder.start(), DecisionBudgetMs), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
}

// Each process's lines in the per-user log file, without the time and process id in front.
QStringList logLinesOf(const QString &file, qint64 pid)
{
    QStringList result;
    const QStringList lines = textLines(file);
    const QString mark = " " + QString::number(pid) + " ";
    for (const QString &line : lines) {
        const int at = line.indexOf(mark);
        // "yyyy-MM-dd hh:mm:ss.zzz" stands before the process id.
        if (at == 23)
            result.append(line.mid(at + mark.size()));
    }
    return result;
}

// The time in front of a line of the log file.
QDateTime lineTime(const QString &line)
{
    return QDateTime::fromString(line.left(23), "yyyy-MM-dd hh:mm:ss.zzz");
}

void tst_Skiff::logFileKeepsEveryStart()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    const QString current = folder.dataPath() + "/skiff.log";
    const QString previous = folder.dataPath() + "/skiff.previous.log";

    QList<qint64> instances;
    for (int round = 0; round < 3; ++round) {
        QProcess *instance = folder.startLoaded();
        QVERIFY(instance);
        const qint64 pid = instance->processId();
        QProcess *second = folder.start();
        const qint64 secondPid = second->processId();
        QCOMPARE(LauncherFolder::finish(second), 0);
        QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
        QProcess *exit = folder.start({"exitUninstall"});
        const qint64 exitPid = exit->processId();
        QCOMPARE(LauncherFolder::finish(exit), 0);
        QCOMPARE(LauncherFolder::finish(instance), 0);

        // The file holds what stderr showed, of the instance and of both starts after it.
        QCOMPARE(logLinesOf(current, pid), folder.allErrorLines(instance));
        QCOMPARE(logLinesOf(current, secondPid), folder.allErrorLines(second));
        QCOMPARE(logLinesOf(current, exitPid), folder.allErrorLines(exit));
        instances.append(pid);

        // Enough for support to tell what ran where, and with what.
        const QStringList lines = folder.allErrorLines(instance);
        const QStringList details{"start: Skiff 2.3.10 in \"" + folder.path() + "\" with arguments ()",
                                  "start: command channel in \"" + folder.runtimePath() + "\"",
                                  "plug-in: loaded \"" + folder.filePath(platform::pluginStarterRelativePath()) + "\""};
        for (const QString &detail : details)
            QVERIFY2(lines.contains(detail), qPrintable(detail + "\n--\n" + lines.join('\n')));
        QVERIFY(folder.allErrorLines(exit).contains("start: Skiff 2.3.10 in \"" + folder.path()
                                                    + "\" with arguments (\"exitUninstall\")"));
    }
    // Every start stays in the one file while it is small, and its lines stand in time order.
    QVERIFY(!QFile::exists(previous));
    for (qint64 pid : qAsConst(instances))
        QVERIFY(!logLinesOf(current, pid).isEmpty());
    const QStringList all = textLines(current);
    for (int i = 1; i < all.size(); ++i)
        QVERIFY2(lineTime(all.at(i - 1)) <= lineTime(all.at(i)), qPrintable(all.at(i - 1) + "\n" + all.at(i)));
}

// Logging rules the user set for Qt programs in general leave skiff.log as it is: support
// reads it.
void tst_Skiff::logFileKeepsOurLinesWhateverTheUsersRules()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    folder.setEnvironment("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    QProcess *start = folder.start({"exitUninstall"});
    const qint64 pid = start->processId();
    QCOMPARE(LauncherFolder::finish(start), 0);
    const QString expected = "start: Skiff 2.3.10 in \"" + folder.path() + "\" with arguments (\"exitUninstall\")";
    const QStringList lines = logLinesOf(folder.dataPath() + "/skiff.log", pid);
    QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
}

// Past its size bound the file is moved aside once; two instance starts in a row after it
// both stay in the new file.
void tst_Skiff::logFileSizeBound()
{
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    const QString current = folder.dataPath() + "/skiff.log";
    const QString previous = folder.dataPath() + "/skiff.previous.log";
    QVERIFY(QDir().mkpath(folder.dataPath()));
    const QByteArray oldLine = "2026-01-01 00:00:00.000 1 an old line\n";
    QByteArray full;
    while (full.size() <= 1024 * 1024)
        full += oldLine;
    QVERIFY(writeBytes(current, full));

    QList<qint64> pids;
    for (int round = 0; round < 2; ++round) {
        QProcess *instance = folder.startLoaded();
        QVERIFY(instance);
        pids.append(instance->processId());
        QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
        QCOMPARE(LauncherFolder::finish(instance), 0);
    }
    QCOMPARE(readBytes(previous), full);
    for (qint64 pid : qAsConst(pids))
        QVERIFY(!logLinesOf(current, pid).isEmpty());
    QVERIFY(QFileInfo(current).size() < 64 * 1024);
}

// A Qt plug-in that is not the client's is named as such, never as "Unknown error", and the
// artist sees the window at the first start.
void tst_Skiff::foreignQtPluginIsNamed()
{
    const QString offscreen = QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms/libqoffscreen.so";
    if (!QFile::exists(offscreen))
        QSKIP("no offscreen platform plug-in to stand for a foreign Qt plug-in");
    LauncherFolder folder(LauncherFolder::Starter::None);
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    const QString file = folder.filePath(platform::pluginStarterRelativePath());
    QVERIFY(QFile::copy(offscreen, file));

    QProcess *instance = folder.start();
    QVERIFY(waitForLine(folder, instance, "shouldContinue():  true"));
    QVERIFY(QTest::qWaitFor([&] {
        return folder.allErrorLines(instance).contains("plug-in: the window about the missing plug-in is shown");
    }, LaunchTimeoutMs));
    const QStringList lines = folder.allErrorLines(instance);
    QVERIFY2(lines.contains("plug-in: not loaded: \"" + file
                            + "\" \"The file is a Qt plug-in, but not the client's: it does not offer the interface "
                              "com.tolvan.Qt.Skiff.PluginStarterInterface.\""),
             qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains("Unknown error"));
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QCOMPARE(LauncherFolder::finish(instance), 0);
}

// A process that runs out of descriptors (a soft limit, a plug-in that holds many files) still
// takes every command, and no later start becomes a second instance beside it.
void tst_Skiff::descriptorShortageDoesNotDeafen()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers test memory through a pipe of their own, which a process without descriptors cannot make");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the sanitizers test memory through a pipe of their own, which a process without descriptors cannot make");
#endif
#endif
    if (QStandardPaths::findExecutable("prlimit").isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    const QString id = QString::number(pid);
    QProcess query;
    query.start("prlimit", {"--pid", id, "--nofile", "--raw", "--noheadings", "--output", "SOFT"});
    QVERIFY(query.waitForFinished());
    const QString soft = QString::fromLatin1(query.readAllStandardOutput()).trimmed();
    QVERIFY(!soft.isEmpty());
    // Not one descriptor more may be opened.
    const QString limit = QString::number(lowestFreeDescriptor(pid));
    QCOMPARE(QProcess::execute("prlimit", {"--pid", id, "--nofile=" + limit + ":"}), 0);
    auto restore = qScopeGuard([&] { QProcess::execute("prlimit", {"--pid", id, "--nofile=" + soft + ":"}); });

    constexpr int Starts = 3;
    for (int start = 0; start < Starts; ++start) {
        QProcess *later = folder.start();
        QCOMPARE(LauncherFolder::finish(later, DecisionBudgetMs), 0);
        QCOMPARE(folder.errorLines(later), SenderLines);
    }
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});

    // What the senders wrote waited for the instance; nothing was lost.
    restore.dismiss();
    QCOMPARE(QProcess::execute("prlimit", {"--pid", id, "--nofile=" + soft + ":"}), 0);
    QCOMPARE(LauncherFolder::finish(folder.start(), DecisionBudgetMs), 0);
    // The plug-in may not have recorded while the instance had no descriptor; its stderr was open.
    QVERIFY2(QTest::qWaitFor([&] { return folder.errorLines(instance).count("ShowUp()") == Starts + 1; }, LaunchTimeoutMs),
             qPrintable(folder.errorLines(instance).join('\n')));
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QCOMPARE(LauncherFolder::finish(instance), 0);
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
}

// A loaded machine may take seconds to listen. The start that waits for it hands it the
// command; it never becomes a second instance.
void tst_Skiff::slowListenIsWaitedFor()
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    if (QProcess::execute(strace, {"-o", "/dev/null", "-e", "inject=listen:delay_enter=1", "true"}) != 0)
        QSKIP("strace cannot trace or inject here");
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    constexpr int ListenDelayMs = 3000;
    QProcess *slow = folder.start({"-f", "-o", "/dev/null", "-e", "trace=listen", "-e",
                                   "inject=listen:delay_enter=" + QString::number(ListenDelayMs * 1000),
                                   folder.filePath(platform::launcherFileName())},
                                  {}, strace);
    const QString lock = lockPathOf(folder);
    QVERIFY(QTest::qWaitFor([&] { return lockHeldElsewhere(lock); }, LaunchTimeoutMs));

    QProcess *second = folder.start();
    QCOMPARE(LauncherFolder::finish(second, 3 * ListenDelayMs), 0);
    QVERIFY(QTest::qWaitFor([&] { return folder.loadedPids().size() >= 1; }, LaunchTimeoutMs));
    const qint64 pid = folder.loadedPids().first();
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QStringList lines = folder.errorLines(second);
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith("command channel: waiting for the start that holds \"" + folder.runtimePath()),
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(1), SenderLines);
    QTest::qWait(NoSuccessorGraceMs);
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
    QCOMPARE(slow->state(), QProcess::Running);
}

void tst_Skiff::lockHolderIsNeverJoined_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList();
    QTest::newRow("exitUninstall") << QStringList{"exitUninstall"};
}

// A holder of the election lock that never listens (stopped, or stuck): the start waits for it,
// gives up after a bounded wait with a status that says nothing was reached, and does not become
// an instance beside it.
void tst_Skiff::lockHolderIsNeverJoined()
{
    QFETCH(QStringList, arguments);
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    HeldLock held(lockPathOf(folder));
    QVERIFY(held.isHeld());
    QProcess *start = folder.start(arguments);
    QCOMPARE(LauncherFolder::finish(start, 30000), NotReached);
    QVERIFY(folder.loadedPids().isEmpty());
    const QStringList lines = folder.errorLines(start);
    const QString lockShown = "\"" + lockPathOf(folder) + "\"";
    QCOMPARE(lines.mid(arguments.size()),
             (QStringList{"command channel: waiting for the start that holds " + lockShown + " to listen, at most 10000 ms",
                          "command channel: the start that holds " + lockShown + " still does not listen after 10000 ms, nothing sent",
                          "shouldContinue():  false"}));

    // Once the holder is gone, the next start becomes the instance.
    held.release();
    QVERIFY(folder.startLoaded());
}

// Someone removes the socket file of a running instance (a cleaner of old files, say): the
// instance places it anew, and the next start reaches it instead of becoming a second instance.
void tst_Skiff::removedSocketIsPlacedAnew()
{
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    const QStringList entries = folder.channelEntries();
    QCOMPARE(entries.size(), 1);
    QVERIFY(QFile::remove(folder.runtimePath() + "/" + entries.first()));
    QVERIFY(QTest::qWaitFor([&] { return folder.channelAnswers(); }, DecisionBudgetMs));

    QCOMPARE(LauncherFolder::finish(folder.start(), DecisionBudgetMs), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
}

void tst_Skiff::removedChannelFolderIsMadeAnew_data()
{
    QTest::addColumn<bool>("runtime");

    QTest::newRow("the temporary folder's skiff-<uid>") << false;
    QTest::newRow("the runtime folder") << true;
}

// A cleaner removes the whole folder of the channel, socket and lock file with it: the instance
// makes the private folder anew, and later starts reach it there instead of becoming a second
// instance beside one that listens in a folder nobody can reach any more.
void tst_Skiff::removedChannelFolderIsMadeAnew()
{
    QFETCH(bool, runtime);
#ifndef Q_OS_UNIX
    QSKIP("a Unix channel folder");
#else
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });
    const QString fallback = folder.tempPath() + "/skiff-" + QString::number(::geteuid());
    if (!runtime)
        folder.setEnvironment("XDG_RUNTIME_DIR", {});
    const QString channelFolder = runtime ? folder.runtimePath() : fallback;

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QCOMPARE(folder.channelEntries(channelFolder).size(), 1);
    // Gone at once, as far as the instance can tell, and then emptied and removed.
    const QString removed = folder.tempPath() + "/removed";
    QVERIFY(QFile::rename(channelFolder, removed));
    // The instance, letting go of its socket there, may remove an entry before the cleaner does.
    QVERIFY(QTest::qWaitFor([&] { return QDir(removed).removeRecursively(); }, DecisionBudgetMs));

    QVERIFY(QTest::qWaitFor([&] { return folder.channelAnswers(channelFolder); }, DecisionBudgetMs));
    struct stat status;
    QVERIFY(::lstat(QFile::encodeName(channelFolder).constData(), &status) == 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    QCOMPARE(status.st_uid, ::geteuid());

    QProcess *second = folder.start();
    QVERIFY2(LauncherFolder::finish(second, DecisionBudgetMs) == 0,
             qPrintable((folder.allErrorLines(instance) + folder.allErrorLines(second)).join('\n')));
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
    QCOMPARE(LauncherFolder::finish(folder.start({"exitUninstall"})), 0);
    QVERIFY(processEnded(pid));
#endif
}

// An instance that nobody talks to is woken by nothing: no thread of it polls.
void tst_Skiff::idleInstanceSleeps()
{
    LauncherFolder folder;
    QVERIFY(folder.isValid());
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *instance = folder.startLoaded();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QCOMPARE(LauncherFolder::finish(folder.start()), 0);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QTest::qWait(500);

    constexpr int IdleMs = 2000;
    const qint64 before = contextSwitches(pid);
    QTest::qWait(IdleMs);
    const qint64 woken = contextSwitches(pid) - before;
    // A poll ten times a second would wake it some twenty times meanwhile.
    QVERIFY2(woken <= 4, qPrintable(QString::number(woken)));
}

QTEST_GUILESS_MAIN(tst_Skiff)
#include "tst_skiff.moc"
