// Faults during a run of the built installer: killed half-way, a full file system, files that
// cannot be changed. The user's application must stay usable and nothing of the user's lost.

#include "tests/support/appfolder.h"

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

QByteArray blenderSettings(const QStringList &paths)
{
    QByteArray ini = "[plugins]\nversionBlender=5\n[pluginpaths]\nsize=" + QByteArray::number(paths.size()) + "\n";
    for (int i = 0; i < paths.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        ini += n + "\\application=blender\n" + n + "\\path=" + paths.at(i).toUtf8() + "\n";
    }
    return ini;
}

bool writeAt(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readAt(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute("chattr", {on ? "+i" : "-i", path}) == 0;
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
};

// Ten installs, each killed at a random moment; the uninstall afterwards leaves exactly the
// user's own files, whatever moment the kill hit.
void tst_Faults::killedInstallIsUninstalledCompletely()
{
    AppFolder app;
    QVERIFY(app.isValid());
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
            QVERIFY(writeAt(path + "/scripts/startup/atolvan" + UserFile, "mine"));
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
            QCOMPARE(readAt(path + "/scripts/startup/atolvan" + UserFile), QByteArray("mine"));
        }
    }
}

// A destination on a small tmpfs: the run reports the failure, and a later run with room
// repairs the plug-in so that it is complete and uninstalls cleanly.
void tst_Faults::fullFileSystemFailsCleanlyAndIsRepaired()
{
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(makeLargePayload(app, 4, 100)); // about 200 KiB plus the files' blocks
    QTemporaryDir mountPoint;
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", mountPoint.path()}) != 0)
        QSKIP("mounting a tmpfs is not allowed here, so no destination can run full");
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mountPoint.path()}); });
    const QString destination = mountPoint.path() + "/blender/scripts/startup/atolvan";
    app.writeSettings(blenderSettings({mountPoint.path() + "/blender"}));

    QCOMPARE(app.run(), 2);
    QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), "Could not copy file to: \n" + destination + "\n");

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
    QVERIFY(readAt(destination + "/manager.cfg").count('\n') >= 6);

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
    QVERIFY(app.isValid());
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir users;
    app.writeSettings(blenderSettings({users.path() + "/blender"}));
    QCOMPARE(app.run(), 0);
    // The next install must deploy again: the shipped version differs from the installed one.
    // A new user name, so manager.cfg is no longer current either.
    app.writeSettings("[UserData]\nusername=someone\n"
                      + blenderSettings({users.path() + "/blender"}).replace("versionBlender=5", "versionBlender=7"));

    const QString destination = users.path() + "/blender/scripts/startup/atolvan";
    const QString file = destination + "/" + role;
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    if (!setImmutable(file, true))
        QSKIP("chattr +i does not work here, so no file can be made unchangeable for root");
    const auto release = qScopeGuard([&] { setImmutable(file, false); });

    QCOMPARE(app.run(mode), status);
    const QByteArray errors = app.readFile("pluginError.txt");
    QCOMPARE(errors.isEmpty(), error.isEmpty());
    QVERIFY2(errors.startsWith(error.toUtf8()), errors.constData());
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
