// The built pluginsetup over a fake machine: the version file is the last thing a deployment
// writes, and the clean-ups around the deployment never delete through a planted link.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/settingsbuilder.h"
#include "tests/support/sampleapplications.h"

#include <QtTest>

namespace {

const char Marker[] = "#tolvan_installed";

} // namespace

class tst_DeploySteps : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
    }

    // A failed step leaves the plug-in without its version file, so the next run deploys and
    // integrates it again instead of calling it current.
    void failedStepLeavesThePluginNotCurrent_data()
    {
        QTest::addColumn<QString>("blocked"); // below the Maya folder
        QTest::addColumn<bool>("immutable");  // otherwise a folder stands at its place
        QTest::addColumn<QString>("error");   // pluginError.txt, "%1" the Maya destination
        QTest::newRow("Maya start-up script") << "scripts/userSetup.py" << true
                                              << "Could not copy userSetup.py file to: %1\n";
        QTest::newRow("manager.cfg") << "scripts/tolvan/manager.cfg" << false
                                     << "Could not write config file in: \n%1/manager.cfg\n";
        QTest::newRow("payload file") << "scripts/tolvan/tolvan.py" << false << "Could not copy file to: \n%1\n";
    }
    void failedStepLeavesThePluginNotCurrent()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, immutable);
        QFETCH(QString, error);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"maya_ML3", "clarisse"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("maya"), sampleApplication("clarisse")}));
        const QString maya = m_machine + "/maya/2024";
        const QString dest = maya + "/scripts/tolvan";
        const QString clarisse = m_machine + "/Clarisse/tolvan";
        const QString path = maya + "/" + blocked;
        QVERIFY(QFile::exists(app.filePath("plugins/maya_ML3/maya2024/tolvan.py")));
        ImmutableFiles locked;
        if (immutable) {
            QVERIFY(writeBytes(path, "import os\n"));
            if (!locked.add(path))
                QSKIP(immutableUnavailable);
        } else {
            QVERIFY(writeBytes(path + "/blocker"));
        }
        auto release = qScopeGuard([&] {
            if (!immutable)
                QDir(path).removeRecursively();
        });

        QVERIFY(app.run() > 0);
        QCOMPARE(QString::fromUtf8(app.readFile("pluginError.txt")), error.arg(dest));
        QVERIFY(!QFileInfo::exists(dest + "/version.txt"));
        QVERIFY(QFileInfo::exists(clarisse + "/version.txt"));
        QVERIFY(app.run() > 0); // not taken as current: deployed again
        QVERIFY(!app.debugLines().filter("copyFolder called: source= \"" + app.filePath("plugins/maya_ML3")).isEmpty());

        release.dismiss();
        if (immutable)
            QVERIFY(locked.release());
        else
            QVERIFY(QDir(path).removeRecursively());
        QCOMPARE(app.run(), 0);
        QCOMPARE(readBytes(dest + "/version.txt"), readBytes(app.filePath("plugins/maya_ML3/maya2024/version.txt")));
        QVERIFY(readBytes(maya + "/scripts/userSetup.py").contains(Marker));
        QCOMPARE(textLines(dest + "/uninstall.ini").filter("/version.txt"), QStringList{dest + "/version.txt"});
        QCOMPARE(app.run(), 0);
        QVERIFY(app.debugLines().contains("version already installed:  \"" + dest + "\""));
    }

    // A keyword outside the catalogue has no source; the application's own files at its
    // destination, its version file included, are not ours and stay.
    void unknownKeywordRemovesNothing()
    {
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Nuke";
        QVERIFY(writeBytes(folder + "/version.txt", "13"));
        QVERIFY(writeBytes(folder + "/uninstall.ini", folder.toUtf8() + "/nuke.exe\n"));
        QVERIFY(writeBytes(folder + "/nuke.exe", "the application"));
        app.writeSettings(SettingsBuilder().pluginPath("nuke", folder));

        QCOMPARE(app.run(), 2);
        QCOMPARE(readBytes(folder + "/version.txt"), QByteArray("13"));
        QCOMPARE(readBytes(folder + "/nuke.exe"), QByteArray("the application"));
        QCOMPARE(readBytes(folder + "/uninstall.ini"), folder.toUtf8() + "/nuke.exe\n");
    }

    // The completed journal is the one the deployment always wrote: files by name, the shelf
    // line after each folder's files, depth first; the version file in its place.
    void completedJournalKeepsItsForm()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"maya_ML3"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("maya")}));
        QCOMPARE(app.run(), 0);
        const QString dest = m_machine + "/maya/2024/scripts/tolvan";
        const QString source = app.filePath("plugins/maya_ML3/maya2024");
        const QString shelf = m_machine + "/maya/2024/prefs/shelves/shelf_Marlstone.mel";
        QByteArray expected;
        const std::function<void(const QString &, const QString &)> list = [&](const QString &from, const QString &to) {
            for (const QString &name : QDir(from).entryList(QDir::Files))
                expected += (to + "/" + name + "\n").toUtf8();
            expected += (shelf + "\n").toUtf8();
            for (const QString &name : QDir(from).entryList(QDir::AllDirs | QDir::NoDotAndDotDot))
                list(from + "/" + name, to + "/" + name);
        };
        list(source, dest);
        QVERIFY(expected.contains("/version.txt\n"));
        QCOMPARE(readBytes(dest + "/uninstall.ini"), expected);
    }

    // Maya's user folder may be a link the user made; a prefs folder below it that is a link
    // does not lead the shelf line of the journal elsewhere.
    void linkedPrefsFolderKeepsForeignShelf()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"maya_ML3"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("maya")}));
        QCOMPARE(app.run(), 0);
        const QString maya = m_machine + "/maya/2024";
        const QString foreign = m_machine + "/foreign";
        QVERIFY(writeBytes(foreign + "/shelves/shelf_Marlstone.mel", "someone else's"));
        QDir(maya + "/prefs").removeRecursively();
        QVERIFY(QFile::link(foreign, maya + "/prefs"));

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        QCOMPARE(readBytes(foreign + "/shelves/shelf_Marlstone.mel"), QByteArray("someone else's"));
        QVERIFY(!app.debugLines().filter("skipping entry outside the plugin folder:").isEmpty());

        // Through a user folder that is itself a link, the plug-in's own shelf does go.
        QVERIFY(QFile::remove(maya + "/prefs"));
        QVERIFY(writeBytes(maya + "/prefs/shelves/shelf_Marlstone.mel", "ours"));
        QCOMPARE(app.run(), 0);
        const QString realMaya = m_machine + "/maya/real2024";
        QVERIFY(QFile::rename(maya, realMaya));
        QVERIFY(QFile::link(realMaya, maya));
        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        QVERIFY(!QFileInfo::exists(realMaya + "/prefs/shelves/shelf_Marlstone.mel"));
    }

    // The Cinema 4D clean-up removes old plug-in files from the application's plugins folder
    // and from ours, never through a link planted at either. (A plug-in folder that is a link
    // is made real by a deployment; here the plug-in is current, so only the clean-up runs.)
    void cinema4DCleanUpNeverFollowsALink_data()
    {
        QTest::addColumn<QString>("linked"); // below the application folder
        QTest::addColumn<QString>("name");   // the old file looked for through it
        QTest::newRow("plugins folder") << "plugins" << "Farm.cdl";
        QTest::newRow("plug-in folder") << "plugins/tolvan" << "farm21.xlib";
    }
    void cinema4DCleanUpNeverFollowsALink()
    {
        QFETCH(QString, linked);
        QFETCH(QString, name);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"Cinema4D"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("c4d")}));
        const QString cinema = m_machine + "/Maxon/Cinema 4D R25";
        const QString foreign = m_machine + "/foreign";
        QVERIFY(writeBytes(foreign + "/" + name, "foreign"));
        QVERIFY(writeBytes(foreign + "/version.txt", sampleApplication("c4d").version));
        QVERIFY(QDir().mkpath(QFileInfo(cinema + "/" + linked).path()));
        QVERIFY(QFile::link(foreign, cinema + "/" + linked));
        if (linked != "plugins")
            QVERIFY(writeBytes(cinema + "/plugins/Farm12.dylib", "old"));

        app.run();
        QCOMPARE(readBytes(foreign + "/" + name), QByteArray("foreign"));
        if (linked != "plugins")
            QVERIFY(!QFileInfo::exists(cinema + "/plugins/Farm12.dylib"));
    }

    // What the journal lists follows from the names below the plug-in folder and from the
    // application's steps, never from the folders above it: an application folder below one
    // named like the plug-in's uninstall folder journals every file, and a client folder below
    // one named like the Maya payload journals no Maya shelf for another application.
    void journalIgnoresTheFoldersAboveThePayload_data()
    {
        QTest::addColumn<QString>("applicationParent"); // below the machine
        QTest::addColumn<QString>("clientParent");      // below the temporary folder
        QTest::newRow("application below tolvan_uninstall") << "tolvan_uninstall" << "";
        QTest::newRow("client below plugins/maya") << "" << "plugins/maya-tools";
    }
    void journalIgnoresTheFoldersAboveThePayload()
    {
        QFETCH(QString, applicationParent);
        QFETCH(QString, clientParent);
        QTemporaryDir temporary;
        QVERIFY2(temporary.isValid(), qPrintable(temporary.errorString()));
        const QString clientTemp = temporary.path() + "/" + clientParent;
        QVERIFY(QDir().mkpath(clientTemp));
        const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", clientTemp.toUtf8());
        AppFolder app;
        if (hadTemp)
            qputenv("TMPDIR", oldTemp);
        else
            qunsetenv("TMPDIR");
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QVERIFY(app.copySamplePayload({"clarisse"}));
        const QString path = app.filePath("machine/" + applicationParent + "/Clarisse");
        const QString dest = path + "/tolvan";
        app.writeSettings(SettingsBuilder().user("artist").version("versionClarisse", "2").pluginPath("clarisse", path));

        QCOMPARE(app.run(), 0);
        QCOMPARE(textLines(dest + "/uninstall.ini"), QStringList({dest + "/tolvan.py", dest + "/version.txt"}));
        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        QVERIFY(!QFileInfo::exists(dest));
    }

private:
    FreshAppFolder m_app;
    const QString &m_machine = m_app.machine(); // of the current test function
};

QTEST_GUILESS_MAIN(tst_DeploySteps)
#include "tst_deploysteps.moc"
