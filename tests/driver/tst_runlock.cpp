// Runs of one application folder one after the other, with real pluginsetup processes: a run
// that finds another working waits for it and then runs as usual, each log holds one run, a
// killed run frees the folder at once, and a run that waits too long ends without changes.

#include "tests/support/appfolder.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QList<SampleApplication> applications() { return {sampleApplication("clarisse"), sampleApplication("modo")}; }

QStringList destinations(const QString &machine)
{
    QStringList folders;
    for (const SampleApplication &application : applications())
        folders.append(machine + "/" + application.folder + application.subFolder);
    return folders;
}

// The CPU-type stand-in of the first run: it says that it started and keeps that run busy. The
// later run finds no "hold" file and gets its answer at once.
const QByteArray SlowCpuType = "dir=$(dirname \"$0\")\n"
                               "if [ -e \"$dir/hold\" ]; then rm \"$dir/hold\"; echo $$ > \"$dir/cputype.pid\"; "
                               "touch \"$dir/started\"; exec sleep %1; fi\n"
                               "printf x";

bool waitForFile(const QString &path, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path)) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

void startRun(QProcess &process, AppFolder &app, const QStringList &arguments)
{
    process.setProgram(app.filePath("pluginsetup"));
    process.setArguments(arguments);
    process.setWorkingDirectory(app.path());
    process.start();
}

int finished(QProcess &process, int timeoutMs = 120000)
{
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The whole plugin.log, opening lines included.
QStringList wholeLog(const AppFolder &app) { return textLines(app.filePath("plugin.log")); }

// A log written by one run alone: one opening line first, one settings line, one end.
void verifyOneRun(const AppFolder &app, const QString &mode)
{
    const QStringList log = wholeLog(app);
    QVERIFY2(!log.isEmpty(), "no plugin.log");
    QCOMPARE(log.filter("Debug: pluginsetup run at ").size(), 1);
    QVERIFY2(app.openingLine().contains(" mode: " + mode + " "), qPrintable(app.openingLine()));
    QCOMPARE(log.filter(QRegularExpression("^Debug: settings loaded$")).size(), 1);
    QCOMPARE(log.filter(QRegularExpression("^Debug: version:  28$")).size(), mode == "uninstallAllPlugins" ? 0 : 1);
}

void killSleeper(const AppFolder &app)
{
    const pid_t sleeper = pid_t(app.readFile("cputype.pid").trimmed().toInt());
    if (sleeper > 0)
        ::kill(sleeper, SIGKILL);
}

} // namespace

class tst_RunLock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
        QVERIFY(m_app->copySamplePayload({"clarisse", "modo"}));
        m_app->writeSettings(sampleSettings(m_machine, applications()));
    }

    // The second run starts while the first waits for its CPU-type program: it waits, then
    // finds what the first left and does its own work on it, with a log of its own.
    void secondRunWaitsForTheFirst_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("install after install") << "install";
        QTest::newRow("uninstall after install") << "uninstallAllPlugins";
    }
    void secondRunWaitsForTheFirst()
    {
        QFETCH(QString, mode);
        AppFolder &app = *m_app;
        QVERIFY(app.writeCpuType(QString(SlowCpuType).arg("1.5").toUtf8()));
        QVERIFY(app.writeFile("hold", "x"));
        QProcess first;
        QProcess second;
        auto stopBoth = qScopeGuard([&] {
            first.kill();
            second.kill();
            first.waitForFinished();
            second.waitForFinished();
        });
        startRun(first, app, {});
        QVERIFY(waitForFile(app.filePath("started")));
        startRun(second, app, mode == "install" ? QStringList() : QStringList({mode}));

        QCOMPARE(finished(first), 0);
        QCOMPARE(finished(second), 0);
        verifyOneRun(app, mode);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.first().section(':', 0, 0), QString("waited for the run before this one in this folder, ms"));
        QVERIFY(lines.first().section(':', 1).trimmed().toInt() > 0);
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        const QStringList dests = destinations(m_machine);
        if (mode == "install") {
            QVERIFY(lines.filter("copyFolder called").isEmpty());
            QCOMPARE(lines.filter("version already installed: ").size(), dests.size());
        } else {
            for (const QString &dest : dests)
                QVERIFY2(!QFileInfo::exists(dest), qPrintable(dest));
        }
    }

    // Started at the same moment, pairs of runs end well and leave one run's log each time.
    void runsStartedTogether()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.writeCpuType("sleep 0.2; printf x"));
        for (int pair = 0; pair < 5; ++pair) {
            QVERIFY(QDir(m_machine).removeRecursively());
            QProcess one;
            QProcess two;
            auto stopBoth = qScopeGuard([&] {
                one.kill();
                two.kill();
                one.waitForFinished();
                two.waitForFinished();
            });
            startRun(one, app, {});
            startRun(two, app, {});
            QCOMPARE(finished(one), 0);
            QCOMPARE(finished(two), 0);
            verifyOneRun(app, "install");
            QCOMPARE(app.debugLines().last(), QString("0"));
            for (const QString &dest : destinations(m_machine))
                QVERIFY2(QFile::exists(dest + "/version.txt"), qPrintable(dest));
        }
    }

    // The kernel ends the lock with its process: a waiting run goes on as soon as the one
    // before it is killed, although that one's CPU-type program still runs.
    void killedRunFreesTheFolderAtOnce()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.writeCpuType(QString(SlowCpuType).arg("30").toUtf8()));
        QVERIFY(app.writeFile("hold", "x"));
        QProcess first;
        QProcess second;
        auto stopAll = qScopeGuard([&] {
            first.kill();
            second.kill();
            first.waitForFinished();
            second.waitForFinished();
            killSleeper(app);
        });
        startRun(first, app, {});
        QVERIFY(waitForFile(app.filePath("started")));
        startRun(second, app, {"onlyWriteConfig"});
        QVERIFY(second.waitForStarted());
        QVERIFY(!second.waitForFinished(500)); // waiting for the first
        ::kill(pid_t(first.processId()), SIGKILL);
        QElapsedTimer sinceKill;
        sinceKill.start();
        QCOMPARE(finished(second, 20000), 0);
        QVERIFY2(sinceKill.elapsed() < 10000, qPrintable(QString::number(sinceKill.elapsed())));
        verifyOneRun(app, "onlyWriteConfig");
        QVERIFY(app.debugLines().contains("only write config"));
    }

    // A run that waited the full minute for another clears no log and changes nothing; the one
    // line it adds to the holder's log says so, and its status tells the program that started it.
    void runBehindAHolderGivesUp()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.writeCpuType("touch \"$(dirname \"$0\")/cputype-ran\"; printf x"));
        const QByteArray holderLog = "Debug: pluginsetup run at 2026-01-01T00:00:00.000Z mode: install\nDebug: settings loaded\n";
        QVERIFY(app.writeFile("plugin.log", holderLog));
        QVERIFY(app.writeFile("pluginError.txt", "the holder's failure\n"));
        // The test holds the folder as a run would.
        const int lock = ::open(QFile::encodeName(app.filePath("pluginsetup.lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(lock >= 0);
        auto release = qScopeGuard([lock] { ::close(lock); });
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(app.run(), 4);
        QVERIFY(timer.elapsed() >= 60000);
        const QByteArray log = app.readFile("plugin.log");
        QVERIFY2(log.startsWith(holderLog), log.constData());
        const QList<QByteArray> added = log.mid(holderLog.size()).split('\n');
        QCOMPARE(added.size(), 2); // one line and its line feed
        QVERIFY2(QRegularExpression("^Debug: pluginsetup run at \\S+ mode: install gave up after 60 s waiting for the run "
                                    "that holds \".*/pluginsetup.lock\" - it ended without changes, status 4$")
                     .match(QString::fromUtf8(added.first()))
                     .hasMatch(),
                 added.first().constData());
        QCOMPARE(app.readFile("pluginError.txt"), QByteArray("the holder's failure\n"));
        QVERIFY(!QFile::exists(app.filePath("cputype-ran")));
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
        QVERIFY(!QFileInfo::exists(m_machine));
    }

    // A lock file that cannot be had leaves the run unserialised, and it says so; a link
    // planted at the name is never followed.
    void lockThatCannotBeHad_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file elsewhere") << "link";
        QTest::newRow("folder") << "folder";
    }
    void lockThatCannotBeHad()
    {
        QFETCH(QString, planted);
        AppFolder &app = *m_app;
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString lockPath = app.filePath("pluginsetup.lock");
        if (planted == "link")
            QVERIFY(QFile::link(elsewhere.filePath("victim"), lockPath));
        else
            QVERIFY(QDir().mkpath(lockPath));
        QCOMPARE(app.run(), 0);
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("victim")));
        const QStringList lines = app.debugLines();
        QVERIFY2(!lines.isEmpty() && lines.first().startsWith("cannot lock " + debugQuoted(lockPath) + " "),
                 qPrintable(lines.value(0)));
        QVERIFY(lines.first().endsWith("- other runs in this folder are not kept apart"));
        for (const QString &dest : destinations(m_machine))
            QVERIFY2(QFile::exists(dest + "/manager.cfg"), qPrintable(dest));
    }

private:
    FreshAppFolder m_app;
    const QString &m_machine = m_app.machine(); // of the current test function
};

QTEST_GUILESS_MAIN(tst_RunLock)
#include "tst_runlock.moc"
