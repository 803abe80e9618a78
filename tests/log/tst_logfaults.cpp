// plugin.log under faults, with the built programs: a process killed at any moment has every
// message it logged in the log, whole, and nothing else; a log that cannot be opened costs its
// lines and nothing more, pluginsetup still printing nothing.

#include "tests/log/logmessages.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const int KillRounds = 20;

// The bytes of plugin.log up to and including message i, one entry per message.
QVector<qint64> entryEnds()
{
    QVector<qint64> ends;
    qint64 end = 0;
    for (int i = 0; i < logmessages::count(); ++i) {
        end += QByteArray("Debug: ").size() + logmessages::message(i).toUtf8().size() + 1;
        ends.append(end);
    }
    return ends;
}

QByteArray completeLog()
{
    QByteArray log;
    for (int i = 0; i < logmessages::count(); ++i)
        log += "Debug: " + logmessages::message(i).toUtf8() + '\n';
    return log;
}

// The messages a killed helper said it had logged: the number of complete lines it printed.
int announced(const QByteArray &output)
{
    return int(output.count('\n'));
}

// An install's log after the line that opens it: its time differs from run to run.
QByteArray afterOpeningLine(const QByteArray &log)
{
    const int end = log.indexOf('\n');
    return end < 0 ? QByteArray() : log.mid(end + 1);
}

struct Output
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Output runCapturing(AppFolder &app, const QStringList &arguments = {})
{
    QProcess process;
    process.setProgram(app.filePath("pluginsetup"));
    process.setArguments(arguments);
    process.setWorkingDirectory(app.path());
    process.start();
    Output result;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class tst_LogFaults : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLosesNoLoggedMessage();
    void killedInstallLeavesWholeLinesOfItsLog();
    void unopenableLogPrintsNothing_data();
    void unopenableLogPrintsNothing();
};

// The helper says on standard output which messages have returned; killed at random moments,
// its log holds exactly those messages, whole, and at most the one it was logging.
void tst_LogFaults::killedWriterLosesNoLoggedMessage()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString writer = dir.filePath("logwriter");
    QVERIFY(QFile::copy(LOG_WRITER_BINARY, writer));
    const QString logPath = dir.filePath("plugin.log");
    const QByteArray complete = completeLog();
    const QVector<qint64> ends = entryEnds();

    QElapsedTimer timer;
    timer.start();
    QProcess undisturbed;
    undisturbed.setStandardOutputFile(QProcess::nullDevice());
    undisturbed.start(writer, QStringList());
    QVERIFY(undisturbed.waitForFinished());
    QCOMPARE(undisturbed.exitCode(), 0);
    const qint64 fullRun = qMax<qint64>(timer.elapsed(), 10);
    QCOMPARE(readBytes(logPath), complete);

    for (int round = 0; round < KillRounds; ++round) {
        QFile::remove(logPath); // a kill before the helper clears it would find the last run's
        QProcess process;
        process.start(writer, QStringList());
        QVERIFY(process.waitForStarted());
        QThread::msleep(ulong(QRandomGenerator::global()->bounded(int(fullRun))));
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished());
        const int logged = announced(process.readAllStandardOutput());
        const QByteArray log = readBytes(logPath);

        // Every message that returned is there, whole. The one in flight may be there in part:
        // the kernel ends a write to a file at a page when the process is killed.
        const qint64 atLeast = logged == 0 ? 0 : ends.at(logged - 1);
        const qint64 atMost = logged < ends.size() ? ends.at(logged) : ends.last();
        const QByteArray where = QByteArray::number(logged) + " messages logged, " + QByteArray::number(log.size())
            + " bytes in the log, " + QByteArray::number(atLeast) + " expected";
        QVERIFY2(log.size() >= atLeast && log.size() <= atMost, where.constData());
        QVERIFY2(complete.startsWith(log), where.constData());
    }
}

// pluginsetup itself, killed during installs: its log is always the start of the log that an
// undisturbed install writes, ending in a whole line but for the one being written.
void tst_LogFaults::killedInstallLeavesWholeLinesOfItsLog()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.writeFile("plugins/Blender/version.txt", "4"));
    for (int f = 0; f < 10; ++f) {
        for (int i = 0; i < 100; ++i)
            QVERIFY(app.writeFile(QString("plugins/Blender/part%1/file%2.py").arg(f).arg(i), QByteArray(256, 'x')));
    }
    QTemporaryDir users;
    const QStringList appPaths = {users.path() + "/one", users.path() + "/two"};
    app.writeSettings(blenderSettings(appPaths));
    const auto freshMachine = [&] {
        for (const QString &path : appPaths)
            QDir(path).removeRecursively();
    };

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(app.run(), 0);
    const qint64 fullRun = qMax<qint64>(timer.elapsed(), 20);
    const QByteArray complete = afterOpeningLine(app.readFile("plugin.log"));
    freshMachine();
    QCOMPARE(app.run(), 0);
    QCOMPARE(afterOpeningLine(app.readFile("plugin.log")), complete); // the same install logs the same bytes

    for (int round = 0; round < KillRounds; ++round) {
        freshMachine();
        QFile::remove(app.filePath("plugin.log"));
        QProcess install;
        install.setWorkingDirectory(app.path());
        install.start(app.filePath("pluginsetup"), QStringList());
        QVERIFY(install.waitForStarted());
        QThread::msleep(ulong(QRandomGenerator::global()->bounded(int(fullRun))));
        ::kill(pid_t(install.processId()), SIGKILL);
        QVERIFY(install.waitForFinished());
        const QByteArray log = app.readFile("plugin.log");
        QVERIFY2(log.isEmpty() || log.contains('\n'), log.constData()); // the opening line is whole too
        QVERIFY2(complete.startsWith(afterOpeningLine(log)), log.right(200).constData());
    }
}

// plugin.log (and with it pluginError.txt) cannot be opened: nothing appears on standard
// output or error, and the run's files and status are as when the log could be written.
void tst_LogFaults::unopenableLogPrintsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("failingConfig"); // manager.cfg cannot be written: status 3
    QTest::newRow("folder in place of the log") << "folders" << false;
    QTest::newRow("folders in place of both files, a failure to report") << "folders" << true;
    QTest::newRow("application folder unchangeable") << "unchangeable" << false;
    QTest::newRow("application folder unchangeable, a failure to report") << "unchangeable" << true;
}

void tst_LogFaults::unopenableLogPrintsNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, failingConfig);

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir users;
    app.writeSettings(blenderSettings({users.path() + "/blender"}));
    const QString destination = users.path() + "/blender/scripts/startup/atolvan";
    const QString config = destination + "/manager.cfg";
    ImmutableFiles locked;
    if (failingConfig) {
        // An installed plug-in whose manager.cfg must change and cannot.
        QCOMPARE(app.run(), 0);
        app.writeSettings(blenderSettings({users.path() + "/blender"}).user("someone"));
        if (!locked.add(config))
            QSKIP(immutableUnavailable);
    }
    QFile::remove(app.filePath("plugin.log"));
    QFile::remove(app.filePath("version.txt"));

    bool unchangeable = false;
    if (how == "folders") {
        QVERIFY(QDir(app.path()).mkdir("plugin.log"));
        QVERIFY(QDir(app.path()).mkdir("pluginError.txt"));
    } else {
        unchangeable = ::geteuid() == 0 ? locked.add(app.path())
                                        : QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (!unchangeable)
            QSKIP("the application folder cannot be made unchangeable here");
    }
    const auto release = qScopeGuard([&] {
        if (unchangeable && !(::geteuid() == 0 ? locked.release()
                                               : QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
            qWarning("could not release %s", qPrintable(app.path()));
    });

    const Output run = runCapturing(app);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.status, failingConfig ? 3 : 0);
    QVERIFY(!QFileInfo(app.filePath("plugin.log")).isFile());
    QVERIFY(!QFileInfo(app.filePath("pluginError.txt")).isFile());
    QStringList expected = filesBelow(app.filePath("plugins/Blender")) << "manager.cfg" << "uninstall.ini";
    // A target whose manager.cfg failed is not current: its version file stays away.
    if (failingConfig)
        expected.removeOne("version.txt");
    expected.sort();
    QCOMPARE(filesBelow(destination), expected);
    // The client version file is as writable as the log: it is there exactly when the log could be.
    QCOMPARE(QFile::exists(app.filePath("version.txt")), !unchangeable);
}

QTEST_GUILESS_MAIN(tst_LogFaults)
#include "tst_logfaults.moc"
