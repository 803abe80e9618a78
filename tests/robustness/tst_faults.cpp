// Faults during a run of the built installer: killed half-way, a full file system, files that
// cannot be changed. The user's application must stay usable and nothing of the user's lost.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const char UserFile[] = "/user_notes.txt";

// A Blender payload of many small files in sub-folders, installed into three folders.
bool makeLargePayload(AppFolder &app, int folders, int filesPerFolder)
{
    bool ok = app.writeFile("plugins/Blender/version.txt", "4");
    for (int f = 0; f < folders && ok; ++f) {
        for (int i = 0; i < filesPerFolder && ok; ++i)
            ok = app.writeFile(QString("plugins/Blender/part%1/file%2.py").arg(f).arg(i),
                               QByteArray(512, char('a' + i % 26)));
    }
    return ok;
}

// The version key of a payload folder, as shipped, so that an install finds it current.
QByteArray shippedVersion(const QString &payloadFolder)
{
    return readBytes(QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/" + payloadFolder + "/version.txt").trimmed();
}

// Blender, Maya and Houdini on one machine tree; every plug-in version is the shipped one.
struct Machine
{
    QString root;
    QString appRoot;
    QString blender() const { return root + "/blender/scripts/startup/atolvan"; }
    QString maya() const { return root + "/maya/2024/scripts/tolvan"; }
    QString userSetup() const { return root + "/maya/2024/scripts/userSetup.py"; }
    QString houdiniEnv() const { return root + "/houdini20.0/houdini.env"; }

    QByteArray settings(const QByteArray &userName) const
    {
        return SettingsBuilder()
            .user(userName)
            .version("versionBlender", shippedVersion("Blender"))
            .version("versionMaya", shippedVersion("maya_ML3/maya2024"))
            .version("versionHoudini", shippedVersion("houdini"))
            .pluginPath("blender", root + "/blender")
            .pluginPath("maya", root + "/maya/2024")
            .pluginPath("houdini", root + "/houdini20.0");
    }
    // In a text, "@M" stands for the machine root and "@A" for the application folder.
    QString expand(QString text) const { return text.replace("@M", root).replace("@A", appRoot); }
};

const char UserSetupContent[] = "import os\nUSER_SETTING = 1\n";
const char HoudiniEnvContent[] = "JOB = /jobs\n";

// As root, permissions do not hold: pluginsetup then runs as an unprivileged user, to whom
// the application folder and the machine tree are handed first.
const QStringList Unprivileged = {"--reuid=65534", "--regid=65534", "--clear-groups"};

bool handOverToUnprivilegedUser(const QStringList &trees)
{
    for (const QString &tree : trees) {
        // The folders above the tree must let that user through as well.
        if (QProcess::execute("chown", {"-R", "65534:65534", tree}) != 0
            || QProcess::execute("setpriv", Unprivileged + QStringList{"test", "-w", tree}) != 0)
            return false;
    }
    return true;
}

int runUnprivileged(AppFolder &app, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return app.run(arguments);
    QProcess process;
    process.setProgram("setpriv");
    process.setArguments(Unprivileged + QStringList{app.filePath("pluginsetup")} + arguments);
    process.setWorkingDirectory(app.path());
    process.start();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void killedInstallIsUninstalledCompletely();
    void fullFileSystemFailsCleanlyAndIsRepaired();
    void unchangeableFiles_data();
    void unchangeableFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void unchangeableStartUpFiles_data();
    void unchangeableStartUpFiles();
};

// Ten installs, each killed at a random moment; the uninstall afterwards leaves exactly the
// user's own files, whatever moment the kill hit.
void tst_Faults::killedInstallIsUninstalledCompletely()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(makeLargePayload(app, 20, 100));
    QTemporaryDir users;
    const QStringList appPaths = {users.path() + "/one", users.path() + "/two", users.path() + "/three"};
    app.writeSettings(blenderSettings(appPaths));

    // How long an undisturbed install takes, to spread the kills over it.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(app.run(), 0);
    const qint64 fullRun = qMax<qint64>(timer.elapsed(), 20);
    QCOMPARE(app.run({"uninstallAllPlugins"}), 0);

    for (int round = 0; round < 10; ++round) {
        for (const QString &path : appPaths) {
            QDir(path).removeRecursively();
            QVERIFY(writeBytes(path + "/scripts/startup/atolvan" + UserFile, "mine"));
        }
        QProcess install;
        install.start(app.filePath("pluginsetup"), QStringList());
        QVERIFY(install.waitForStarted());
        const int delay = int(QRandomGenerator::global()->bounded(int(fullRun)));
        QThread::msleep(ulong(delay));
        ::kill(pid_t(install.processId()), SIGKILL);
        install.waitForFinished();

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        for (const QString &path : appPaths) {
            QCOMPARE(filesBelow(path), QStringList{QString("scripts/startup/atolvan") + UserFile});
            QCOMPARE(readBytes(path + "/scripts/startup/atolvan" + UserFile), QByteArray("mine"));
        }
    }
}

// A destination on a small tmpfs: the run reports the failure, and a later run with room
// repairs the plug-in so that it is complete and uninstalls cleanly.
void tst_Faults::fullFileSystemFailsCleanlyAndIsRepaired()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(makeLargePayload(app, 4, 100)); // about 200 KiB plus the files' blocks
    QTemporaryDir mountPoint;
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", mountPoint.path()}) != 0)
        QSKIP("mounting a tmpfs is not allowed here, so no destination can run full");
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mountPoint.path()}); });
    const QString destination = mountPoint.path() + "/blender/scripts/startup/atolvan";
    app.writeSettings(blenderSettings({mountPoint.path() + "/blender"}));

    // The copy fills the disk; manager.cfg, written after it, finds no room either as a rule,
    // and then its failure is the last and decides the status.
    const int status = app.run();
    const QString copyFailed = "Could not copy file to: \n" + destination + "\n";
    const QString configFailed = "Could not write config file in: \n" + destination + "/manager.cfg\n";
    QVERIFY2(status == 2 || status == 3, qPrintable(QString::number(status)));
    QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), copyFailed + (status == 3 ? configFailed : QString()));

    QCOMPARE(QProcess::execute("mount", {"-o", "remount,size=16m", mountPoint.path()}), 0);
    QCOMPARE(app.run(), 0);
    QCOMPARE(app.readFile("pluginError.txt"), QByteArray());
    const QStringList payload = filesBelow(app.filePath("plugins/Blender"));
    for (const QString &file : payload) {
        QFile copy(destination + "/" + file);
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(file));
        QCOMPARE(copy.readAll(), app.readFile("plugins/Blender/" + file));
    }
    QStringList expected = QStringList(payload) << "manager.cfg" << "uninstall.ini";
    expected.sort();
    QCOMPARE(filesBelow(destination), expected);
    QVERIFY(readBytes(destination + "/manager.cfg").count('\n') >= 6);

    QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
    QCOMPARE(filesBelow(destination), QStringList());
}

// A file the installer must replace or delete that cannot be changed: the run says so in its
// status and error file, and the file itself is left exactly as it was.
void tst_Faults::unchangeableFiles_data()
{
    QTest::addColumn<QString>("role");      // file below the destination folder
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");     // first line of pluginError.txt, empty for none

    QTest::newRow("destination file") << "tolvan_ui.py" << QStringList() << 2 << "Could not copy file to: ";
    QTest::newRow("journal") << "uninstall.ini" << QStringList() << 2 << "Could not copy file to: ";
    QTest::newRow("manager.cfg") << "manager.cfg" << QStringList() << 3 << "Could not write config file in: ";
    QTest::newRow("version.txt") << "version.txt" << QStringList() << 2 << "Could not copy file to: ";
    QTest::newRow("journal at uninstall") << "uninstall.ini" << QStringList{"uninstallAllPlugins"} << 0 << "";
    QTest::newRow("listed file at uninstall") << "tolvan_ui.py" << QStringList{"uninstallAllPlugins"} << 2 << "";
}

void tst_Faults::unchangeableFiles()
{
    QFETCH(QString, role);
    QFETCH(QStringList, mode);
    QFETCH(int, status);
    QFETCH(QString, error);

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir users;
    app.writeSettings(blenderSettings({users.path() + "/blender"}));
    QCOMPARE(app.run(), 0);
    // The next install must deploy again: the shipped version differs from the installed one.
    // A new user name, so manager.cfg is no longer current either.
    app.writeSettings(blenderSettings({users.path() + "/blender"}, "7").user("someone"));

    const QString destination = users.path() + "/blender/scripts/startup/atolvan";
    const QString file = destination + "/" + role;
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    ImmutableFiles locked;
    if (!locked.add(file))
        QSKIP(immutableUnavailable);

    QCOMPARE(app.run(mode), status);
    const QByteArray errors = app.readFile("pluginError.txt");
    QCOMPARE(errors.isEmpty(), error.isEmpty());
    QVERIFY2(errors.startsWith(error.toUtf8()), errors.constData());
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
}

// A file that cannot be read, in each role. The run does what the installer must do without
// it: a source it cannot copy fails the deployment; a destination file, a journal, manager.cfg
// or version.txt it cannot read is replaced or removed anyway; a user's start-up file it
// cannot read is left exactly as it was (Maya fails the run, Houdini only says so in the error file).
void tst_Faults::unreadableFiles_data()
{
    QTest::addColumn<QString>("role");        // @A: application folder, @M: machine tree
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");       // whole pluginError.txt
    QTest::addColumn<QString>("afterwards");  // the file's content: "kept", "payload", "gone", "config"
    QTest::addColumn<QStringList>("blenderFiles");

    const QStringList all = {"__init__.py", "manager.cfg", "tolvan_ui.py", "uninstall.ini", "version.txt"};
    const QStringList reinstall = {"reinstall"};
    QTest::newRow("source file") << "@A/plugins/Blender/tolvan_ui.py" << reinstall << 2
                                 << "Could not copy file to: \n@M/blender/scripts/startup/atolvan\n" << "kept"
                                 << QStringList{"__init__.py", "manager.cfg", "uninstall.ini"}; // no version.txt: redeployed next time
    QTest::newRow("destination file") << "@M/blender/scripts/startup/atolvan/tolvan_ui.py" << reinstall << 0 << ""
                                      << "payload" << all;
    QTest::newRow("journal at uninstall") << "@M/blender/scripts/startup/atolvan/uninstall.ini"
                                          << QStringList{"uninstallAllPlugins"} << 0 << "" << "gone"
                                          << QStringList{"__init__.py", "tolvan_ui.py", "version.txt"};
    QTest::newRow("manager.cfg") << "@M/blender/scripts/startup/atolvan/manager.cfg" << QStringList() << 0 << ""
                                 << "config" << all;
    QTest::newRow("version.txt") << "@M/blender/scripts/startup/atolvan/version.txt" << QStringList() << 0 << ""
                                 << "payload" << all;
    QTest::newRow("userSetup.py") << "@M/maya/2024/scripts/userSetup.py" << reinstall << 3
                                  << "Could not copy userSetup.py file to: @M/maya/2024/scripts/tolvan\n" << "kept" << all;
    QTest::newRow("houdini.env") << "@M/houdini20.0/houdini.env" << reinstall << 0
                                 << "Could not write houdini.env file: @M/houdini20.0/houdini.env\n" << "kept" << all;
}

void tst_Faults::unreadableFiles()
{
    QFETCH(QString, role);
    QFETCH(QStringList, mode);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, afterwards);
    QFETCH(QStringList, blenderFiles);

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender", "maya_ML3", "houdini"}));
    QTemporaryDir machineDir;
    const Machine machine{machineDir.path(), app.path()};
    QVERIFY(writeBytes(machine.userSetup(), UserSetupContent));
    QVERIFY(writeBytes(machine.houdiniEnv(), HoudiniEnvContent));
    app.writeSettings(machine.settings("artist"));
    QCOMPARE(app.run(), 0);
    // A new user name: manager.cfg is no longer current, everything else is.
    app.writeSettings(machine.settings("someone"));

    const QString file = machine.expand(role);
    const QByteArray before = readBytes(file);
    QVERIFY(!before.isEmpty());
    const QFile::Permissions permissions = QFileInfo(file).permissions();
    if (::geteuid() == 0 && !handOverToUnprivilegedUser({app.path(), machine.root}))
        QSKIP("no unprivileged user can reach the temporary folder, so permissions cannot hold for root");
    QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(file, permissions); });

    QCOMPARE(runUnprivileged(app, mode), status);
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, permissions);
    QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), machine.expand(error));
    if (afterwards == "kept") {
        QCOMPARE(readBytes(file), before);
    } else if (afterwards == "payload") {
        QCOMPARE(readBytes(file), readBytes(app.filePath("plugins/Blender/" + QFileInfo(file).fileName())));
        QVERIFY(!app.debugLines().contains("version already installed:  \"" + machine.blender() + "\""));
    } else if (afterwards == "gone") {
        QVERIFY(!QFileInfo::exists(file));
    } else {
        // The same file as the one written for the Maya plug-in in this run.
        QCOMPARE(readBytes(file), readBytes(machine.maya() + "/manager.cfg"));
        QVERIFY(readBytes(file).startsWith("someone\n"));
    }
    QCOMPARE(filesBelow(machine.blender()), blenderFiles);
}

// A user's start-up file that cannot be replaced, whether it is integrated the first time or
// its path line must change: Maya's step fails with status 3 and its error entry, Houdini's
// gets its error entry with the status unchanged, and the file, and the folder around it, stay
// exactly as they were.
void tst_Faults::unchangeableStartUpFiles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QString mayaError = "Could not copy userSetup.py file to: @M/maya/2024/scripts/tolvan\n";
    QTest::newRow("userSetup.py to integrate") << "@M/maya/2024/scripts/userSetup.py" << QByteArray(UserSetupContent)
                                               << 3 << mayaError;
    QTest::newRow("userSetup.py with a moved path")
        << "@M/maya/2024/scripts/userSetup.py"
        << QByteArray("import os\n#tolvan_installed\n\tsys.path.append( importable_path(u'/old/scripts/tolvan'))\n")
        << 3 << mayaError;
    const QString houdiniError = "Could not write houdini.env file: @M/houdini20.0/houdini.env\n";
    QTest::newRow("houdini.env to integrate") << "@M/houdini20.0/houdini.env" << QByteArray(HoudiniEnvContent) << 0
                                              << houdiniError;
    QTest::newRow("houdini.env with a moved path")
        << "@M/houdini20.0/houdini.env"
        << QByteArray("JOB = /jobs\n#tolvan_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\n") << 0 << houdiniError;
}

void tst_Faults::unchangeableStartUpFiles()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, error);

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender", "maya_ML3", "houdini"}));
    QTemporaryDir machineDir;
    const Machine machine{machineDir.path(), app.path()};
    const QString file = machine.expand(role);
    QVERIFY(writeBytes(file, content));
    app.writeSettings(machine.settings("artist"));
    const QStringList neighbours = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
    ImmutableFiles locked;
    if (!locked.add(file))
        QSKIP(immutableUnavailable);

    QCOMPARE(app.run(), status);
    QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), machine.expand(error));
    QCOMPARE(readBytes(file), content);
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), neighbours);
    QVERIFY(QFile::exists(machine.blender() + "/manager.cfg"));
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
