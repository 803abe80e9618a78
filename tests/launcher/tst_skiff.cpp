// Black-box tests of Skiff: real launcher processes in a temporary application folder, each
// test with its own TMPDIR (where the command channel lives) and the offscreen platform.

#include "tests/launcher/launcherfolder.h"

#include "platform/platformnames.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#ifdef Q_OS_UNIX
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
    QCOMPARE(LauncherFolder::finish(sender, 30000), 0);
    QCOMPARE(folder.errorLines(sender),
             (QStringList{"exitUninstall...", "could connect", "the running instance did not end within 10000 ms",
                          "shouldContinue():  false"}));
    QCOMPARE(folder.recordsOf(pid).mid(1), QStringList{"exitSignal"});
    QCOMPARE(instance->state(), QProcess::Running);
}

void tst_Skiff::updateRestartTakesOver()
{
    LauncherFolder folder;
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    auto cleanup = qScopeGuard([&] { folder.killAll(); });

    QProcess *old = folder.startLoaded();
    QVERIFY(old);

    QProcess *restarted = folder.startLoaded({"updaterestart"});
    QVERIFY(restarted);
    const qint64 pid = restarted->processId();
    QCOMPARE(folder.errorLines(restarted),
             (QStringList{"updaterestart...", "could not connect", "shouldContinue():  true"}));

    QProcess *plain = folder.start();
    QCOMPARE(LauncherFolder::finish(plain), 0);
    QCOMPARE(folder.errorLines(plain), SenderLines);
    QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
    QCOMPARE(folder.recordsOf(old->processId()).size(), 1);
    QCOMPARE(old->state(), QProcess::Running);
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
        QCOMPARE(folder.errorLines(process), SenderLines);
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
    const QString expected = error.arg(folder.path());
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith('"') && line.contains(expected);
    });
    QVERIFY2(named, qPrintable(lines.join('\n')));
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
    // False where the launcher must do without a channel.
    QTest::addColumn<bool>("channel");

    QTest::newRow("another user listens on the name computed from the uid") << "listener" << true;
    QTest::newRow("another user's stale socket on that name") << "stale socket" << true;
    QTest::newRow("another user's lock file on that name") << "lock file" << true;
    QTest::newRow("another user's folder in place of ours") << "folder" << false;
    QTest::newRow("another user's server inside our own folder") << "server in our folder" << true;
}

// Another user of the machine prepares the shared temporary folder before the user's first
// start: whatever is planted, the launcher neither talks to it nor waits on it. The user is
// not root here, since root may remove what the other user planted.
void tst_Skiff::foreignChannel()
{
    QFETCH(QString, plant);
    QFETCH(bool, channel);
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

    if (channel) {
        QProcess *second = folder.start();
        QCOMPARE(LauncherFolder::finish(second, DecisionBudgetMs), 0);
        QVERIFY(waitForRecord(folder, pid, "appRefreshSignal"));
        QCOMPARE(folder.loadedPids(), QList<qint64>{pid});
        QVERIFY(folder.channelAnswers(ourFolder));
    } else {
        const QStringList lines = folder.errorLines(instance);
        QVERIFY2(lines.contains("command channel: \"" + ourFolder + ": belongs to uid 65534\""),
                 qPrintable(lines.join('\n')));
    }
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
        QCOMPARE(logLinesOf(current, pid), folder.errorLines(instance));
        QCOMPARE(logLinesOf(current, secondPid), SenderLines);
        QCOMPARE(logLinesOf(current, exitPid), QStringList{"exitUninstall..."} + SenderLines);
        instances.append(pid);
    }
    // The previous start's file is kept, the one before it is gone.
    QVERIFY(!logLinesOf(previous, instances.at(1)).isEmpty());
    QVERIFY(logLinesOf(previous, instances.at(0)).isEmpty());
    QVERIFY(logLinesOf(current, instances.at(1)).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Skiff)
#include "tst_skiff.moc"
