// Entries at the installer's names that no real installation has: a sparse file of 64 GiB where
// a journal or a start-up file belongs (it costs its maker nothing), a FIFO or a huge file as
// the older client's settings, and a machine without /proc. Each costs only the step that meets
// it: the run goes on to the next target and ends normally, never aborted, never hanging, and
// never taking the root folder for its own.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 SparseSize = qint64(64) << 30;
const char BlenderSubFolder[] = "/Blender/2.79/scripts/startup/atolvan";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
// The sanitizer's shadow memory alone passes any such limit.
constexpr bool AddressSpaceLimitWorks = !AddressSanitizer;

// Maya, Houdini and, last, Blender below one machine folder.
struct Machine
{
    QString root;
    QString maya() const { return root + "/maya/2024/scripts/tolvan"; }
    QString userSetup() const { return root + "/maya/2024/scripts/userSetup.py"; }
    QString houdini() const { return root + "/houdini20.0/Plugins/tolvan"; }
    QString houdiniEnv() const { return root + "/houdini20.0/houdini.env"; }
    QString blender() const { return root + BlenderSubFolder; }
    QByteArray settings() const
    {
        return sampleSettings(root, {sampleApplication("maya"), sampleApplication("houdini"), sampleApplication("blender")});
    }
    // The names below the machine that a row plants its file at.
    QString file(const QString &name) const
    {
        if (name == "userSetup.py")
            return userSetup();
        if (name == "houdini.env")
            return houdiniEnv();
        return maya() + "/" + name;
    }
};

bool makeSparse(const QString &path)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(SparseSize);
}

// Runs the application folder's pluginsetup under a 1 GiB address-space limit, where a run that
// reads a huge file whole ends at once; the exit code, or -1 when it did not end normally
// within the time.
int runLimited(AppFolder &app, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess process;
    if (AddressSpaceLimitWorks) {
        process.setProgram("prlimit");
        process.setArguments(QStringList{"--as=1073741824", "--", app.filePath("pluginsetup")} + arguments);
    } else {
        process.setProgram(app.filePath("pluginsetup"));
        process.setArguments(arguments);
    }
    process.setWorkingDirectory(app.path());
    process.start();
    const auto stop = qScopeGuard([&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    });
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool containsLine(const QStringList &lines, const QString &part)
{
    return !lines.filter(part).isEmpty();
}

} // namespace

class tst_BoundedReads : public QObject
{
    Q_OBJECT

private slots:
    void hugeFileAtUninstall_data();
    void hugeFileAtUninstall();
    void hugeStartUpFileAtInstall_data();
    void hugeStartUpFileAtInstall();
    void legacySettingsFileOfNoRegularSize_data();
    void legacySettingsFileOfNoRegularSize();
    void runWithoutProc_data();
    void runWithoutProc();
};

// Every file the uninstall reads of a target, in turn replaced by a sparse 64 GiB one: that
// target's step fails with its line, the user's own files stay as they are, and the targets
// after it are still uninstalled.
void tst_BoundedReads::hugeFileAtUninstall_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // a part of the step's failure line
    QTest::addColumn<QByteArray>("usersOwn"); // the user's userSetup.py before the install
    const QByteArray studio = "import studio\n";
    QTest::newRow("journal") << "uninstall.ini" << "/uninstall.ini for reading, ignore" << studio;
    // As an install from before the record of the block: the block file alone tells the block.
    QTest::newRow("block file") << "tolvan_userSetup.py" << "no block file to recognise the plugin block by" << studio;
    // A record that cannot be read is no record: the block file tells the block instead.
    QTest::newRow("record of the block") << "userSetup.py.tolvanblock" << "removed the plugin block from" << studio;
    const QString backupLine = "userSetup.py.tolvanbackup\" \"larger than it may be\"";
    QTest::newRow("backup") << "userSetup.py.tolvanbackup" << backupLine << studio;
    // Without a backup to go by, an empty file after the cut is not taken for the integration's own.
    QTest::newRow("backup of an empty userSetup.py") << "userSetup.py.tolvanbackup" << backupLine << QByteArray("");
    QTest::newRow("userSetup.py") << "userSetup.py" << "userSetup.py\" \"larger than it may be\"" << studio;
    QTest::newRow("houdini.env") << "houdini.env" << "houdini.env\" \"larger than it may be\"" << studio;
}

void tst_BoundedReads::hugeFileAtUninstall()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QFETCH(QByteArray, usersOwn);
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini", "Blender"}));
    QTemporaryDir machineDir;
    QVERIFY2(machineDir.isValid(), qPrintable(machineDir.errorString()));
    const Machine machine{machineDir.path()};
    app.writeSettings(machine.settings());
    QVERIFY(writeBytes(machine.userSetup(), usersOwn)); // so that the install makes a backup
    QCOMPARE(app.run(), 0);
    QVERIFY(QFileInfo(machine.file(name)).isFile());
    QVERIFY(makeSparse(machine.file(name)));
    if (name == "tolvan_userSetup.py")
        QVERIFY(QFile::remove(machine.file("userSetup.py.tolvanblock")));

    QCOMPARE(runLimited(app, {"uninstallAllPlugins"}), 0);
    const QStringList lines = app.debugLines();
    QVERIFY2(containsLine(lines, line), qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter("uninstallPlugin ").size(), 3);
    // The targets after it are uninstalled all the same.
    QVERIFY(!QFileInfo::exists(machine.blender()));
    QVERIFY(!QFileInfo::exists(machine.houdini()));
    if (name != "houdini.env")
        QVERIFY(!QFileInfo::exists(machine.houdiniEnv()));
    // A start-up file of the user's that cannot be read stays as it is; around one that can,
    // only our block goes.
    QVERIFY(QFileInfo(machine.userSetup()).isFile());
    if (name == "userSetup.py" || name == "houdini.env")
        QCOMPARE(QFileInfo(machine.file(name)).size(), SparseSize);
    else if (name != "tolvan_userSetup.py")
        QCOMPARE(readBytes(machine.userSetup()), usersOwn);
}

// At install a huge start-up file is a start-up file that cannot be read: the step fails with
// its line, and the other targets are installed.
void tst_BoundedReads::hugeStartUpFileAtInstall_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // the line in pluginError.txt
    QTest::newRow("userSetup.py") << "userSetup.py" << 3 << "Could not copy userSetup.py file to: %1/maya/2024/scripts/tolvan";
    QTest::newRow("houdini.env") << "houdini.env" << 0 << "Could not write houdini.env file: %1/houdini20.0/houdini.env";
}

void tst_BoundedReads::hugeStartUpFileAtInstall()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, error);
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini", "Blender"}));
    QTemporaryDir machineDir;
    QVERIFY2(machineDir.isValid(), qPrintable(machineDir.errorString()));
    const Machine machine{machineDir.path()};
    app.writeSettings(machine.settings());
    QVERIFY(QDir().mkpath(QFileInfo(machine.file(name)).path()));
    QVERIFY(makeSparse(machine.file(name)));

    QCOMPARE(runLimited(app, {}), status);
    QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), error.arg(machine.root) + "\n");
    QCOMPARE(QFileInfo(machine.file(name)).size(), SparseSize);
    QVERIFY(QFileInfo(machine.blender() + "/manager.cfg").isFile());
}

// The settings file handed to "at2uninstall" is read only when it is a regular file of a
// settings file's size: a FIFO does not hold the run, a sparse 64 GiB file does not end it.
// Either is a settings file that cannot be read, so nothing is removed.
void tst_BoundedReads::legacySettingsFileOfNoRegularSize_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("sparse 64 GiB") << "sparse";
}

void tst_BoundedReads::legacySettingsFileOfNoRegularSize()
{
    QFETCH(QString, entry);
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QTemporaryDir machineDir;
    QVERIFY2(machineDir.isValid(), qPrintable(machineDir.errorString()));
    const QString oldFile = machineDir.path() + "/Maya2018/scripts/Tolvan/farm.pyc";
    QVERIFY(writeBytes(oldFile));
    const QString settings = machineDir.path() + "/old-settings.ini";
    if (entry == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
    } else {
        QVERIFY(makeSparse(settings));
        // A real "path" line at its start, for a reader that would go on regardless.
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write("path=" + QFile::encodeName(machineDir.path()) + "/Maya2018/maya.exe\n") > 0);
    }

    QCOMPARE(runLimited(app, {"at2uninstall", settings}, 20000), 0);
    QCOMPARE(app.debugLines(), QStringList{"0"});
    QVERIFY(QFileInfo::exists(oldFile));
}

// With no /proc mounted the program finds its folder from the name it was started by, as Qt
// does: its log, its CPU-type program and every plug-in's version.txt are found as with /proc.
// A start name that leads to no file leaves the program without a folder, and it touches
// nothing, least of all the root folder's names.
void tst_BoundedReads::runWithoutProc_data()
{
    QTest::addColumn<QString>("startName"); // %1: the application folder
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("path"); // PATH
    QTest::addColumn<bool>("found");
    QTest::newRow("absolute path") << "%1/pluginsetup" << "/" << "/usr/bin:/bin" << true;
    QTest::newRow("relative to the working directory") << "./pluginsetup" << "%1" << "/usr/bin:/bin" << true;
    QTest::newRow("bare name along PATH") << "pluginsetup" << "/" << "/usr/bin:%1:/bin" << true;
    QTest::newRow("start name that leads nowhere") << "no-such-program" << "/" << "/usr/bin:/bin" << false;
}

void tst_BoundedReads::runWithoutProc()
{
    QFETCH(QString, startName);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, path);
    QFETCH(bool, found);
    if (AddressSanitizer)
        QSKIP("the sanitizer's runtime reads its options and the threads for its leak check from /proc");
    if (::geteuid() != 0)
        QSKIP("a mount namespace without /proc needs root");
    if (QProcess::execute("unshare", {"-m", "--propagation", "private", "--", "mount", "-t", "tmpfs", "none", "/proc"}) != 0)
        QSKIP("no mount namespace can be made here (unshare -m refused)");
    const QStringList rootNames = {"/plugin.log", "/pluginError.txt", "/version.txt"};
    QStringList plantedHere;
    for (const QString &name : rootNames) {
        if (!QFileInfo::exists(name))
            plantedHere.append(name);
    }
    const auto cleanRoot = qScopeGuard([&plantedHere] {
        for (const QString &name : qAsConst(plantedHere))
            QFile::remove(name);
    });

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir machineDir;
    QVERIFY2(machineDir.isValid(), qPrintable(machineDir.errorString()));
    const QString machine = machineDir.path();
    app.writeSettings(sampleSettings(machine, {sampleApplication("blender")}));
    const auto inApp = [&app](QString text) { return text.replace("%1", app.path()); };
    const auto runWithoutProc = [&] {
        QProcess process;
        process.setProgram("unshare");
        // The namespace's /proc is an empty tmpfs; the program is started by the row's name.
        process.setArguments({"-m", "--propagation", "private", "--", "bash", "-c",
                              "mount -t tmpfs none /proc && cd \"$1\" && PATH=\"$2\" exec -a \"$3\" \"$4\"", "bash",
                              inApp(workingDirectory), inApp(path), inApp(startName),
                              app.filePath("pluginsetup")});
        process.start();
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    };

    const QString destination = machine + BlenderSubFolder;
    if (!found) {
        QCOMPARE(runWithoutProc(), 2);
        QVERIFY(!QFileInfo::exists(app.filePath("plugin.log")));
        QVERIFY(!QFileInfo::exists(destination));
    } else {
        QCOMPARE(runWithoutProc(), 0);
        QVERIFY(containsLine(app.debugLines(), "copyFolder called"));
        // The CPU-type program beside it ran: its line in manager.cfg is not empty.
        QVERIFY(!textLines(destination + "/manager.cfg").value(4).isEmpty());
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
        // The version file is read without /proc too: nothing is copied again.
        QCOMPARE(runWithoutProc(), 0);
        QVERIFY(containsLine(app.debugLines(), "version already installed: "));
        QVERIFY(!containsLine(app.debugLines(), "copyFolder called"));
        // Nor is a FIFO there opened on the way, not even without blocking: that open alone
        // would let a writer waiting at it go on.
        const QString versionFile = destination + "/version.txt";
        QVERIFY(QFile::remove(versionFile));
        QVERIFY(::mkfifo(QFile::encodeName(versionFile).constData(), 0600) == 0);
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(opens >= 0);
        const auto closeWatch = qScopeGuard([opens] { ::close(opens); });
        QVERIFY(::inotify_add_watch(opens, QFile::encodeName(versionFile).constData(), IN_OPEN) >= 0);
        QCOMPARE(runWithoutProc(), 0);
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(opens, events, sizeof events);
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            QVERIFY2(!(event->mask & IN_OPEN), "the FIFO at version.txt was opened");
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        QVERIFY(containsLine(app.debugLines(), "copyFolder called"));
    }
    for (const QString &name : qAsConst(plantedHere))
        QVERIFY2(!QFileInfo::exists(name), qPrintable(name + " written in the root folder"));
}

QTEST_GUILESS_MAIN(tst_BoundedReads)
#include "tst_boundedreads.moc"
