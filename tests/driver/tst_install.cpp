// The install phase of the built pluginsetup: deployment, version check, manager.cfg,
// run status and error entries.

#include "installer/driver/plugininstaller.h"
#include "installer/driver/runstatus.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/settingsbuilder.h"
#include "tests/support/sampleapplications.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray expectedConfig(const AppFolder &app, const QByteArray &cpuLine, bool cinema4D)
{
    QByteArray projects = "/projects/artist";
    QByteArray launcher = app.filePath("Skiff").toUtf8();
    if (cinema4D) {
        projects.replace('/', '\\');
        launcher.replace('/', '\\');
    }
    return "artist\n" + projects + "\n" + launcher + "\n2.3.10\n" + cpuLine + "\n1\n1";
}

} // namespace

class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
    }

    void freshInstallThenQuietSecondRun()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload());
        app.writeSettings(allSampleSettings(m_machine));
        QVERIFY(app.writeCpuType("printf 'GenuineTest Model 9'"));

        QCOMPARE(app.run(), 0);
        QVERIFY2(!QFile::exists(app.filePath("pluginError.txt")), app.readFile("pluginError.txt").constData());
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
        const QByteArray cpuLine = QByteArray("GenuineTest Model 9").toBase64(QByteArray::Base64UrlEncoding);
        const QStringList destinations = sampleDestinations(m_machine);
        for (const QString &dest : destinations) {
            QVERIFY2(QFile::exists(dest + "/version.txt"), qPrintable(dest));
            QVERIFY2(!readBytes(dest + "/uninstall.ini").isEmpty(), qPrintable(dest));
            const bool cinema4D = dest.contains("Cinema 4D");
            QCOMPARE(readBytes(dest + "/manager.cfg"), expectedConfig(app, cpuLine, cinema4D));
        }
        const QString maya = m_machine + "/maya/2024/scripts/tolvan";
        const QString shelf = m_machine + "/maya/2024/prefs/shelves/shelf_Marlstone.mel";
        const QStringList mayaJournal = QString::fromUtf8(readBytes(maya + "/uninstall.ini")).split('\n');
        QCOMPARE(mayaJournal.filter("shelf_Marlstone.mel"), QStringList({shelf, shelf}));
        QCOMPARE(mayaJournal.indexOf(maya + "/icons/tolvan.png"), mayaJournal.indexOf(shelf) + 1);
        QVERIFY(app.debugLines().contains(QString("\"maya plugin installed in: \" \"%1\"").arg(maya)));

        // Second run: nothing copied, no manager.cfg rewritten, nor the client version file.
        QHash<QString, QDateTime> modified;
        for (const QString &dest : destinations)
            modified.insert(dest, QFileInfo(dest + "/manager.cfg").lastModified());
        const QDateTime versionModified = QFileInfo(app.filePath("version.txt")).lastModified();
        QTest::qWait(1100); // file times have one-second resolution on some file systems
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QVERIFY(lines.filter("copyFolder called").isEmpty());
        QVERIFY(lines.filter("plugin installed in").isEmpty());
        QCOMPARE(lines.filter("version already installed: ").size(), destinations.size());
        QCOMPARE(lines.filter("not necessary to write cfg").size(), destinations.size());
        for (const QString &dest : destinations)
            QCOMPARE(QFileInfo(dest + "/manager.cfg").lastModified(), modified.value(dest));
        QCOMPARE(QFileInfo(app.filePath("version.txt")).lastModified(), versionModified);
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
    }

    // The client version file is written whenever it does not hold exactly the version.
    void clientVersionFileRewrittenWhenItDiffers_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("older version") << QByteArray("2.3.9");
        QTest::newRow("with a line feed") << QByteArray("2.3.10\n");
        QTest::newRow("empty") << QByteArray();
    }
    void clientVersionFileRewrittenWhenItDiffers()
    {
        QFETCH(QByteArray, before);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QVERIFY(app.writeFile("version.txt", before));
        QCOMPARE(app.run(), 0);
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
    }

    // The CPU-type program runs in every run that deploys, and only there.
    void cpuTypeRunsOnlyWhenTheRunDeploys_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("runs");
        QTest::newRow("install") << QStringList() << true;
        QTest::newRow("config refresh") << QStringList({"onlyWriteConfig"}) << true;
        QTest::newRow("forced reinstall") << QStringList({"reinstall"}) << true;
        QTest::newRow("uninstall all") << QStringList({"uninstallAllPlugins"}) << false;
    }
    void cpuTypeRunsOnlyWhenTheRunDeploys()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, runs);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QVERIFY(app.writeCpuType("touch \"$(dirname \"$0\")/cputype-ran\"; printf 'x'"));
        QCOMPARE(app.run(arguments), 0);
        QCOMPARE(QFile::exists(app.filePath("cputype-ran")), runs);
        if (runs)
            QCOMPARE(readBytes(m_machine + "/c/tolvan/manager.cfg").split('\n').value(4), QByteArray("eA=="));
        QVERIFY(app.logLines().filter("Warning").isEmpty());
    }

    // Whether a target is current is asked of the disk as it is when the target's turn comes:
    // a target deployed earlier in the same run makes a later one of the same folder current,
    // and a current target before it changes nothing of that answer.
    void currentAsAnEarlierTargetLeftIt_data()
    {
        QTest::addColumn<QByteArray>("installed"); // version.txt in the shared folder beforehand
        QTest::addColumn<int>("deployments");
        QTest::newRow("older version: the first deploys") << QByteArray("1") << 1;
        QTest::newRow("current: neither deploys") << QByteArray("2") << 0;
    }
    void currentAsAnEarlierTargetLeftIt()
    {
        QFETCH(QByteArray, installed);
        QFETCH(int, deployments);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse", "modo"}));
        const QString shared = m_machine + "/c";
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .version("versionModo", "5")
                              .pluginPath("clarisse", shared)
                              .pluginPath("modo", m_machine + "/m")
                              .pluginPath("clarisse", shared));
        QCOMPARE(app.run({"onlyWriteConfig"}), 0); // both folders exist, nothing copied
        QVERIFY(writeBytes(m_machine + "/c/tolvan/version.txt", installed));
        QVERIFY(writeBytes(m_machine + "/m/Scripts/tolvan/version.txt", "5"));
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.filter("copyFolder called: source=").filter("isRecursion= false").size(), deployments);
        QCOMPARE(lines.filter("version already installed: ").size(), 3 - deployments);
        QCOMPARE(readBytes(m_machine + "/c/tolvan/version.txt"), deployments ? QByteArray("2") : installed);
    }

    // manager.cfg is looked at before the CPU type is known; a target that rewrote it leaves a
    // later target of the same folder a fresh look, not the one taken before the rewrite.
    void configRewrittenByAnEarlierTargetIsLookedAtAgain()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        const QString shared = m_machine + "/c";
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .pluginPath("clarisse", shared)
                              .pluginPath("clarisse", shared));
        QCOMPARE(app.run(), 0);
        const QString config = shared + "/tolvan/manager.cfg";
        const QByteArray current = readBytes(config);
        QVERIFY(writeBytes(config, "someone else\n"));
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.filter("version already installed: ").size(), 2);
        QCOMPARE(lines.filter("161 write cfg file...").size(), 1);
        QCOMPARE(lines.filter("not necessary to write cfg").size(), 1);
        QCOMPARE(readBytes(config), current);
    }

    // version.txt is only read: a link there is followed as a file would be, and a FIFO
    // planted there is never opened (a blocking read would hang the run).
    void entryAtTheVersionFile_data()
    {
        QTest::addColumn<QString>("entry"); // "link" to a file holding the version, "fifo"
        QTest::addColumn<bool>("current");
        QTest::newRow("link to the version followed") << "link" << true;
        QTest::newRow("FIFO not read, plug-in redeployed") << "fifo" << false;
    }
    void entryAtTheVersionFile()
    {
        QFETCH(QString, entry);
        QFETCH(bool, current);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().version("versionClarisse", "2").pluginPath("clarisse", m_machine + "/c"));
        QCOMPARE(app.run(), 0);
        const QString versionFile = m_machine + "/c/tolvan/version.txt";
        QVERIFY(QFile::remove(versionFile));
        if (entry == "link") {
            QVERIFY(writeBytes(m_machine + "/elsewhere.txt", "2"));
            QVERIFY(QFile::link(m_machine + "/elsewhere.txt", versionFile));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(versionFile).constData(), 0600) == 0);
        }
        // Not even opened without blocking: for a device an open alone can act (a watchdog arms,
        // a tape rewinds).
        const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(opens >= 0);
        QVERIFY(::inotify_add_watch(opens, QFile::encodeName(versionFile).constData(), IN_OPEN) >= 0);
        QCOMPARE(app.run(), 0);
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(opens, events, sizeof events);
        ::close(opens);
        bool opened = false;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            opened = opened || (event->mask & IN_OPEN);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        if (entry == "fifo") // the deployment removes it, which is no open
            QVERIFY(!opened);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.filter("version already installed: ").size(), current ? 1 : 0);
        QCOMPARE(lines.filter("copyFolder called").isEmpty(), current);
        if (!current) // the deployment ends with a real version file
            QCOMPARE(readBytes(versionFile), QByteArray("2"));
    }

    // A plug-in folder's marks are small: a huge file planted in their place (sparse, so it costs
    // its maker nothing) is not read whole; the run treats it as a mark it cannot use.
    void hugeFileInPlaceOfAMark_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QByteArray>("message"); // what the run does about it
        QTest::newRow("version.txt: plug-in redeployed") << "version.txt" << QByteArray("copyFolder called");
        QTest::newRow("manager.cfg: replaced") << "manager.cfg" << QByteArray("cannot read config file, create new");
    }
    void hugeFileInPlaceOfAMark()
    {
        QFETCH(QString, mark);
        QFETCH(QByteArray, message);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().version("versionClarisse", "2").pluginPath("clarisse", m_machine + "/c"));
        QCOMPARE(app.run(), 0);
        const QString path = m_machine + "/c/tolvan/" + mark;
        const QByteArray deployed = readBytes(path);
        QVERIFY(QFile::remove(path));
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(3) << 30)); // no line feed anywhere
        huge.close();
        QCOMPARE(app.run(), 0);
        QVERIFY(!app.debugLines().filter(QString::fromLatin1(message)).isEmpty());
        QCOMPARE(readBytes(path), deployed);
    }

    // A link planted in place of the plug-in folder, to a folder that looks current: nothing is
    // written through it; the plug-in is deployed into a real folder in its place.
    void linkInPlaceOfThePluginFolderIsNotCurrent()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().version("versionClarisse", "2").pluginPath("clarisse", m_machine + "/c"));
        const QString foreign = m_machine + "/foreign";
        QVERIFY(writeBytes(foreign + "/version.txt", "2"));
        QVERIFY(writeBytes(foreign + "/manager.cfg", "not ours"));
        const QString dest = m_machine + "/c/tolvan";
        QVERIFY(QDir().mkpath(m_machine + "/c"));
        QVERIFY(QFile::link(foreign, dest));
        QCOMPARE(app.run(), 0);
        QCOMPARE(filesBelow(foreign), QStringList({"manager.cfg", "version.txt"}));
        QCOMPARE(readBytes(foreign + "/manager.cfg"), QByteArray("not ours"));
        QVERIFY(QFileInfo(dest).isDir() && !QFileInfo(dest).isSymLink());
        QCOMPARE(readBytes(dest + "/version.txt"), QByteArray("2"));
        QCOMPARE(readBytes(dest + "/manager.cfg").split('\n').size(), 7);
        QVERIFY(app.debugLines().contains("a link stood in place of the plugin folder, replaced by a folder: "
                                          + debugQuoted(dest)));
    }

    // The plug-in folder swapped for a link while the run waits for the CPU-type program, after
    // it was looked at: its manager.cfg is not written through the link, and the failure is said.
    void pluginFolderSwappedForALinkIsNotWrittenThrough()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().version("versionClarisse", "2").pluginPath("clarisse", m_machine + "/c"));
        QCOMPARE(app.run(), 0);
        const QString dest = m_machine + "/c/tolvan";
        QVERIFY(writeBytes(dest + "/manager.cfg", "outdated\n"));
        const QString foreign = m_machine + "/foreign";
        QVERIFY(writeBytes(foreign + "/manager.cfg", "not ours"));
        // Long after the look, which comes right after the program starts.
        QVERIFY(app.writeCpuType(QString("sleep 2; mv '%1' '%1.moved'; ln -s '%2' '%1'; printf x").arg(dest, foreign).toUtf8()));
        QCOMPARE(app.run(), 3);
        QCOMPARE(readBytes(foreign + "/manager.cfg"), QByteArray("not ours"));
        QVERIFY(app.readFile("pluginError.txt").contains("Could not write config file in: \n" + dest.toUtf8()));
    }

    void forcedReinstallDeploysEveryTarget()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse", "modo"}));
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .version("versionModo", "5")
                              .pluginPath("clarisse", m_machine + "/c")
                              .pluginPath("modo", m_machine + "/m"));
        QCOMPARE(app.run(), 0);
        QCOMPARE(app.run({"reinstall"}), 0);
        const QStringList lines = app.debugLines();
        QVERIFY(lines.filter("version already installed").isEmpty());
        QCOMPARE(lines.filter("copyFolder called").size(), 2);
        QCOMPARE(lines.filter("plugin installed in").size(), 2);
    }

    void configRefreshCopiesNothing()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().version("versionClarisse", "2").pluginPath("clarisse", m_machine + "/c"));
        QCOMPARE(app.run({"onlyWriteConfig"}), 0);
        const QString dest = m_machine + "/c/tolvan";
        QCOMPARE(filesBelow(dest), QStringList({"manager.cfg"}));
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.first(), QString("only write config"));
        QVERIFY(lines.contains("only write config, do not copy files"));
        QVERIFY(lines.contains(QString("\"clarisse plugin installed in: \" \"%1\"").arg(dest)));
    }

    // The refresh's copy step says what it would have copied and copies nothing: the folder's
    // journal stays as the last deployment wrote it.
    void configRefreshCopyKeepsTheJournal()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString source = dir.filePath("src");
        const QString dest = dir.filePath("dest");
        QVERIFY(writeBytes(source + "/a.txt"));
        QVERIFY(writeBytes(dest + "/uninstall.ini", "kept\n"));
        PluginInstaller installer(dir.path(), "artist", "/projects/artist", true, true);
        const LogCapture log;
        QCOMPARE(installer.copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(log.lines(),
                 QStringList({QString("copyFolder called: source= \"%1\" dest= \"%2\" isRecursion= false").arg(source, dest),
                              "only write config, do not copy files"}));
        QVERIFY(!QFile::exists(dest + "/a.txt"));
        QCOMPARE(readBytes(dest + "/uninstall.ini"), QByteArray("kept\n"));
    }

    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QByteArray>("shipped"); // empty: the settings lack the key
        QTest::addColumn<bool>("current");
        QTest::newRow("equal") << QByteArray("2") << QByteArray("2") << true;
        QTest::newRow("equal with line end") << QByteArray("2\r\n") << QByteArray("2") << true;
        QTest::newRow("different") << QByteArray("1") << QByteArray("2") << false;
        QTest::newRow("key absent, installed 0") << QByteArray("0") << QByteArray() << true;
        QTest::newRow("not a number") << QByteArray("12abc") << QByteArray("2") << false;
        QTest::newRow("empty") << QByteArray("") << QByteArray("0") << false;
        // Read as a text stream reads its first line.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "2") << QByteArray("2") << true;
        QTest::newRow("second line not read") << QByteArray("2\n7") << QByteArray("2") << true;
        QTest::newRow("empty first line") << QByteArray("\n2") << QByteArray("2") << false;
        QTest::newRow("carriage return alone") << QByteArray("2\r") << QByteArray("2") << true;
        QTest::newRow("surrounding spaces") << QByteArray(" 2 \n") << QByteArray("2") << true;
        QTest::newRow("first line longer than a read") << QByteArray(5000, ' ') + "2\n" << QByteArray("2") << true;
        QTest::newRow("number after a long first line") << QByteArray(5000, 'x') + "\n2" << QByteArray("2") << false;
    }
    void versionCheck()
    {
        QFETCH(QByteArray, installed);
        QFETCH(QByteArray, shipped);
        QFETCH(bool, current);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        SettingsBuilder settings;
        if (!shipped.isEmpty())
            settings.version("versionClarisse", shipped);
        app.writeSettings(settings.pluginPath("clarisse", m_machine + "/c"));
        const QString dest = m_machine + "/c/tolvan";
        QVERIFY(writeBytes(dest + "/version.txt", installed));
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.contains(QString("version already installed:  \"%1\"").arg(dest)), current);
        QCOMPARE(lines.filter("copyFolder called").isEmpty(), current);
        QVERIFY(QFile::exists(dest + "/manager.cfg"));
    }

    void lastFailureDecidesTheStatus_data()
    {
        QTest::addColumn<bool>("copyFailureFirst");
        QTest::addColumn<int>("status");
        QTest::newRow("copy then config") << true << 3;
        QTest::newRow("config then copy") << false << 2;
    }
    void lastFailureDecidesTheStatus()
    {
        QFETCH(bool, copyFailureFirst);
        QFETCH(int, status);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        // An unknown keyword has no source: its copy fails, and its destination is the path itself.
        const QString unknownDest = m_machine + "/unknown";
        QVERIFY(writeBytes(unknownDest + "/user-file.txt", "keep me"));
        // A folder in manager.cfg's place makes the config write fail.
        const QString clarisseDest = m_machine + "/c/tolvan";
        QVERIFY(QDir().mkpath(clarisseDest + "/manager.cfg"));
        const QPair<QByteArray, QString> copyFailing{"nosuchapp", unknownDest};
        const QPair<QByteArray, QString> configFailing{"clarisse", m_machine + "/c"};
        const auto first = copyFailureFirst ? copyFailing : configFailing;
        const auto second = copyFailureFirst ? configFailing : copyFailing;
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .pluginPath(first.first, first.second)
                              .pluginPath(second.first, second.second));

        QCOMPARE(app.run(), status);
        const QByteArray copyEntry = "Could not copy file to: \n" + unknownDest.toUtf8() + "\n";
        const QByteArray configEntry = "Could not write config file in: \n" + clarisseDest.toUtf8() + "/manager.cfg\n";
        QCOMPARE(app.readFile("pluginError.txt"), copyFailureFirst ? copyEntry + configEntry : configEntry + copyEntry);
        QCOMPARE(readBytes(unknownDest + "/user-file.txt"), QByteArray("keep me"));
        QVERIFY(app.debugLines().contains("copyFolder returning 4 (source not found)"));
        QCOMPARE(app.debugLines().last(), QString::number(status));
    }

    // A keyword outside the catalogue names the application's own folder as its destination:
    // its copy fails as ever, and nothing is made or written there, in any run that deploys.
    void unknownKeywordWritesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("install") << QStringList() << true;
        QTest::newRow("config refresh") << QStringList({"onlyWriteConfig"}) << true;
        QTest::newRow("forced reinstall") << QStringList({"reinstall"}) << true;
        QTest::newRow("install, folder missing") << QStringList() << false;
        QTest::newRow("uninstall all") << QStringList({"uninstallAllPlugins"}) << true;
    }
    void unknownKeywordWritesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, folderExists);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"houdini"}));
        const QString houdini = m_machine + "/houdini19.5";
        // The application's own files, among them two that bear our names: none is ours.
        if (folderExists) {
            QVERIFY(writeBytes(houdini + "/houdini.env", "HOUDINI_PATH = \"/studio;&\"\n"));
            QVERIFY(writeBytes(houdini + "/manager.cfg", "the application's own\n"));
            QVERIFY(writeBytes(houdini + "/uninstall.ini", (houdini + "/houdini.env\n").toUtf8()));
        }
        app.writeSettings(SettingsBuilder().version("versionHoudini", "3").pluginPath("Houdini", houdini));

        const bool copies = arguments.isEmpty() || arguments.first() == "reinstall";
        const int expected = copies ? 2 : 0;
        QCOMPARE(app.run(arguments), expected);
        if (folderExists)
            QCOMPARE(filesBelow(houdini), QStringList({"houdini.env", "manager.cfg", "uninstall.ini"}));
        else
            QVERIFY(!QFileInfo::exists(houdini));
        if (expected == 2) {
            QCOMPARE(app.readFile("pluginError.txt"), "Could not copy file to: \n" + houdini.toUtf8() + "\n");
            QVERIFY(app.debugLines().contains("copyFolder returning 4 (source not found)"));
        }
        QVERIFY(app.debugLines().filter("plugin installed in").isEmpty());
    }

    void failedCopyIsRepairedByTheNextInstall()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("clarisse")}));
        const QString dest = m_machine + "/Clarisse/tolvan";
        // A folder in the place of a payload file cannot be replaced; version.txt copies after it.
        QVERIFY(writeBytes(dest + "/tolvan.py/blocker"));

        QCOMPARE(app.run(), 2);
        QVERIFY(!QFile::exists(dest + "/version.txt"));
        // The version file is the last step of a deployment, so a failed one never gets it.
        QVERIFY(app.debugLines().filter(QString("verified:  \"%1/version.txt\"").arg(dest)).isEmpty());
        QCOMPARE(app.run(), 2); // deployed again, not taken as current
        QVERIFY(!app.debugLines().filter("copyFolder called").isEmpty());

        QVERIFY(QDir(dest + "/tolvan.py").removeRecursively());
        QCOMPARE(app.run(), 0);
        QCOMPARE(readBytes(dest + "/tolvan.py"), readBytes(app.filePath("plugins/clarisse/tolvan.py")));
        QCOMPARE(readBytes(dest + "/version.txt"), QByteArray("2"));
        QCOMPARE(app.run(), 0);
        QVERIFY(app.debugLines().contains(QString("version already installed:  \"%1\"").arg(dest)));
    }

    void backslashPathIsSkipped()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        const QByteArray windowsPath = QByteArray("machine\\\\Clarisse"); // INI escape for one backslash
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", windowsPath));
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.mid(lines.indexOf("version:  28") + 1),
                 QStringList({"nothing to copy for  \"clarisse\"", "0"}));
        QCOMPARE(QDir(app.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"cputype", "plugin.log", "plugins", "pluginsetup", "pluginsetup.lock", "settings.ini",
                              "version.txt"}));
    }

    void cpuTypeOutput_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no cputype program at all
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("missing") << QByteArray() << QByteArray("");
        QTest::newRow("url-safe alphabet") << QByteArray("printf '\\373\\377'") << QByteArray("-_8=");
        QTest::newRow("padding kept") << QByteArray("printf 'ab'") << QByteArray("YWI=");
        QTest::newRow("exit code ignored") << QByteArray("printf 'x'; exit 3") << QByteArray("eA==");
    }
    void cpuTypeOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, line);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        if (script.isEmpty())
            QVERIFY(QFile::remove(app.filePath("cputype")));
        else
            QVERIFY(app.writeCpuType(script));
        QCOMPARE(app.run(), 0);
        const QList<QByteArray> lines = readBytes(m_machine + "/c/tolvan/manager.cfg").split('\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(4), line);
        QVERIFY(app.logLines().filter("Warning").isEmpty());
    }

    // A program that reports the usable processors reports those of the machine as the client
    // sees it: the installer's own, none held back.
    void cpuTypeRunsOnTheInstallersProcessors()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QVERIFY(app.writeCpuType("sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr -d '\\n'"));
        QByteArray own;
        for (const QByteArray &line : readBytes("/proc/self/status").split('\n')) {
            if (line.startsWith("Cpus_allowed_list:"))
                own = line.mid(int(qstrlen("Cpus_allowed_list:"))).trimmed();
        }
        QVERIFY(!own.isEmpty());
        QCOMPARE(app.run(), 0);
        const QList<QByteArray> lines = readBytes(m_machine + "/c/tolvan/manager.cfg").split('\n');
        QCOMPARE(QByteArray::fromBase64(lines.value(4), QByteArray::Base64UrlEncoding), own);
    }

    // The log and the CPU-type program are found before Qt starts: started through a link from
    // another working folder, the run still logs beside the real program and runs the CPU-type
    // program found there.
    void startedThroughALinkUsesItsOwnFolder()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QVERIFY(app.writeCpuType("printf 'Model 9'"));
        QTemporaryDir elsewhere;
        QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
        const QString link = elsewhere.filePath("pluginsetup");
        QVERIFY(QFile::link(app.filePath("pluginsetup"), link));
        QProcess process;
        process.setProgram(link);
        process.setWorkingDirectory(elsewhere.path());
        process.start();
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"pluginsetup"}));
        QVERIFY(app.debugLines().contains(QString("\"clarisse plugin installed in: \" \"%1\"").arg(m_machine + "/c/tolvan")));
        const QList<QByteArray> lines = readBytes(m_machine + "/c/tolvan/manager.cfg").split('\n');
        QCOMPARE(lines.value(4), QByteArray("Model 9").toBase64(QByteArray::Base64UrlEncoding));
    }

    void currentConfigIsNotRewritten_data()
    {
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("LF") << false << QByteArray();
        QTest::newRow("CR LF") << true << QByteArray();
        QTest::newRow("eighth line") << false << QByteArray("\nan eighth line");
    }
    void currentConfigIsNotRewritten()
    {
        QFETCH(bool, crlf);
        QFETCH(QByteArray, extra);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QCOMPARE(app.run({"onlyWriteConfig"}), 0);
        const QString config = m_machine + "/c/tolvan/manager.cfg";
        QByteArray content = readBytes(config) + extra;
        if (crlf)
            content.replace("\n", "\r\n");
        QVERIFY(writeBytes(config, content));
        QCOMPARE(app.run({"onlyWriteConfig"}), 0);
        QVERIFY(app.debugLines().contains("not necessary to write cfg"));
        QCOMPARE(readBytes(config), content);
    }

    void rewriteKeepsPermissionsAndLeavesNothingBeside()
    {
        AppFolder &app = *m_app;
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        const QString dest = m_machine + "/c/tolvan";
        QVERIFY(writeBytes(dest + "/manager.cfg", "outdated\n"));
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(dest + "/manager.cfg", mode));
        QCOMPARE(app.run({"onlyWriteConfig"}), 0);
        QVERIFY(app.debugLines().contains("161 write cfg file..."));
        QCOMPARE(readBytes(dest + "/manager.cfg").split('\n').size(), 7);
        QCOMPARE(QFile::permissions(dest + "/manager.cfg"), mode);
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList({"manager.cfg"}));
    }

    // A client version file that holds the version but cannot be written is reported as one
    // that must change.
    void unwritableCurrentVersionFileIsReported()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        QVERIFY(app.writeFile("version.txt", "2.3.10"));
        ImmutableFiles locked;
        if (!locked.add(app.filePath("version.txt")))
            QSKIP(immutableUnavailable);
        QCOMPARE(app.run(), 0);
        QVERIFY(app.debugLines().contains(QString("\"error writing version file: %1\"").arg(app.path())));
        QVERIFY(app.debugLines().contains("cannot open " + debugQuoted(app.filePath("version.txt"))
                                          + " for writing: " + debugQuoted(systemText(EPERM))));
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
    }

    // The client version file taken away between the look at its content and the check that
    // it can be written: the check never makes an empty file of it and calls that current.
    void versionFileRemovedAfterItsLookIsWrittenAgain()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString path = dir.filePath("version.txt");
        const QByteArray native = QFile::encodeName(path);
        PluginInstaller installer(dir.path(), "artist", "/projects/artist", false, true);
        const pid_t remover = ::fork();
        QVERIFY(remover >= 0);
        if (remover == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a test that crashed
            for (;;)
                ::unlink(native.constData());
        }
        bool leftEmpty = false;
        for (int i = 0; i < 100000 && !leftEmpty; ++i) {
            if (installer.writeVersionFile(dir.path(), "2.3.10") != driver::RunOk)
                continue;
            QFile written(path);
            leftEmpty = written.open(QIODevice::ReadOnly) && written.readAll().isEmpty();
        }
        ::kill(remover, SIGKILL);
        ::waitpid(remover, nullptr, 0);
        QVERIFY(!leftEmpty);
    }

    void readOnlyApplicationFolderKeepsTheStatus()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.writeFile("plugin.log", "")); // an existing log stays writable in a locked folder
        ImmutableFiles locked;
        if (!locked.add(app.path()))
            QSKIP(immutableUnavailable);
        QCOMPARE(app.run(), 0);
        QVERIFY(app.debugLines().contains(QString("\"error writing version file: %1\"").arg(app.path())));
        QVERIFY(app.debugLines().contains("cannot open " + debugQuoted(app.filePath("version.txt"))
                                          + " for writing: " + debugQuoted(systemText(EPERM))));
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
    }

    // A destination that cannot be made: the log gives the system's reason for the folder and
    // for manager.cfg, beside the fixed lines of the steps that fail.
    void destinationThatCannotBeMadeSaysWhy()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        QVERIFY(writeBytes(m_machine + "/c", "a file where the application folder should be"));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", m_machine + "/c"));
        const QString dest = m_machine + "/c/tolvan";
        QCOMPARE(app.run(), 3);
        const QStringList lines = app.debugLines();
        QVERIFY(lines.contains("cannot make folder " + debugQuoted(dest) + " " + debugQuoted(systemText(ENOTDIR))));
        const QStringList configLines = lines.filter(QRegularExpression("^cannot write " + QRegularExpression::escape(debugQuoted(dest + "/manager.cfg")) + " \".+\"$"));
        QCOMPARE(configLines.size(), 1);
        QVERIFY(lines.contains("\"clarisse plugin installed in: \" " + debugQuoted(dest)));
    }

private:
    FreshAppFolder m_app;
    const QString &m_machine = m_app.machine(); // of the current test function
};

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
