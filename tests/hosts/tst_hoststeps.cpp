// The steps after a deployment, run by the built pluginsetup in a temporary application
// folder: Cinema 4D clean-up, Maya start-up script, Rhino registration, Revit and Houdini files.

#include "platform/registry.h"
#include "tests/hosts/hostfixtures.h"
#include "tests/support/appfolder.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/sampleapplications.h"
#include "tests/support/settingsbuilder.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One application to be set up: its catalogue keyword and the folder it is installed in.
struct Target
{
    QString keyword;
    QString path;
};

// The version key of a sample application, with the version its payload folder ships.
SettingsBuilder &addVersion(SettingsBuilder &settings, const QString &keyword)
{
    // The version is read from the payload itself, so the settings ask for exactly what the
    // payload folder ships. It is trimmed because the text file may end in a line break, which
    // must not get into the setting.
    const SampleApplication &application = sampleApplication(qPrintable(keyword));
    const QByteArray version =
        readBytes(QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/" + application.payload + "/version.txt");
    return settings.version(application.versionKey, version.trimmed());
}

// Writes all version keys before the first plug-in path, then the paths in the order given. The
// builder converts to the finished bytes on return.
QByteArray settingsFor(const QList<Target> &targets)
{
    SettingsBuilder settings;
    settings.user("artist");
    for (const Target &target : targets)
        addVersion(settings, target.keyword);
    for (const Target &target : targets)
        settings.pluginPath(target.keyword.toUtf8(), target.path);
    return settings;
}

// File names of earlier plug-in versions that lay directly in Cinema 4D's plugins folder. The two
// farm21 files inside the plug-in's own folder follow another rule and are checked apart from this
// list.
const char *const OldCinema4DFiles[] = {
    "Farm.cdl",     "Farm.cdl64",   "Farm10.dylib", "Farm11.cdl",   "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl",   "Farm12.cdl64", "Farm12.dylib", "Farm15.cdl64", "Farm15.dylib", "Farm18.cdl64",
    "Farm18.dylib", "farm20.xdl64", "farm20.xlib",  "farm21.xdl64", "farm21.xlib",
};

// The tests here look under 5.0x64 even where the application folder is called Rhino 7. The
// machine and user keys differ in the spelling of their root.
const char RhinoMachineKey[] =
    "SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";
const char RhinoUserKey[] = "Software\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";

} // namespace

class tst_HostSteps : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
        // The registry stand-in of every run lands in this test's own configuration folder.
        m_config.reset(new QTemporaryDir);
        QVERIFY2(m_config->isValid(), qPrintable(m_config->errorString()));
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }

    // An old file that cannot be removed stays, and the log gives the system's reason.
    void cinema4DCleanUpSaysWhyAFileStays()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"Cinema4D"}));
        const QString path = m_machine + "/Cinema 4D R25";
        app.writeSettings(settingsFor({{"c4d", path}}));
        const QString old = path + "/plugins/Farm.cdl";
        QVERIFY(writeBytes(old, "old"));
        // Makes the file immutable, so that not even its owner can delete it. Where the system or
        // the user's rights do not allow this, the test is skipped, as the failure could not be
        // produced.
        ImmutableFiles locked;
        if (!locked.add(old))
            QSKIP(immutableUnavailable);
        // A file that stays behind is worth a log line but does not make the run fail.
        QCOMPARE(app.run(), 0);
        QVERIFY(QFile::exists(old));
        // Deleting an immutable file fails with EPERM. The expected text is asked of the system
        // instead of being spelled out, so the test also holds under another locale.
        QVERIFY2(app.debugLines().contains("could not remove old plugin file " + debugQuoted(old) + " "
                                           + debugQuoted(QString::fromLocal8Bit(std::strerror(EPERM)))),
                 qPrintable(app.debugLines().filter("old plugin").join('\n')));
    }

    void cinema4DCleanUp_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("farm21Removed");
        QTest::addColumn<bool>("oldFilesRemoved");
        // The folder name decides about the two farm21 files in the plug-in's own folder. R21 with
        // a capital letter keeps them and r21 does not, so the comparison minds the case. The old
        // files beside that folder go either way.
        QTest::newRow("c4d R21 keeps farm21") << "c4d" << "Cinema 4D R21" << false << true;
        QTest::newRow("c4d r21 in lowercase") << "c4d" << "Cinema 4D r21" << true << true;
        QTest::newRow("c4d R25") << "c4d" << "Cinema 4D R25" << true << true;
        // The clean-up belongs to the keyword c4d. The two rows for c4d14 and c4d21 keep
        // everything, even in a folder called R23.
        QTest::newRow("c4d14 gets none") << "c4d14" << "Cinema 4D R14" << false << false;
        QTest::newRow("c4d21 gets none") << "c4d21" << "Cinema 4D R23" << false << false;
    }
    void cinema4DCleanUp()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, folder);
        QFETCH(bool, farm21Removed);
        QFETCH(bool, oldFilesRemoved);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"Cinema4D", "Cinema4D14", "Cinema4D21"}));
        const QString path = m_machine + "/" + folder;
        app.writeSettings(settingsFor({{keyword, path}}));
        const QString dest = path + "/plugins/tolvan";

        // The second run finds the plug-in current: the clean-up runs all the same.
        for (const bool current : {false, true}) {
            // Planted anew for each pass, because the first run has already removed what it could.
            for (const char *name : OldCinema4DFiles)
                QVERIFY(writeBytes(path + "/plugins/" + name, "old"));
            QVERIFY(writeBytes(path + "/plugins/keep.txt", "user"));
            QVERIFY(writeBytes(dest + "/farm21.xlib", "old"));
            QVERIFY(writeBytes(dest + "/farm21.xdl64", "old"));

            QCOMPARE(app.run(), 0);
            // In the first pass nothing is installed yet and the message must be missing; in the
            // second it must be there. That proves the second clean-up happened without a
            // deployment.
            QCOMPARE(app.debugLines().contains("version already installed:  \"" + dest + "\""), current);
            // Existing and being removed must be opposites: with oldFilesRemoved true the file has
            // to be gone, with false it has to be there.
            for (const char *name : OldCinema4DFiles)
                QVERIFY2(QFile::exists(path + "/plugins/" + name) != oldFilesRemoved, name);
            // A file of the user's in the same folder shows that the clean-up goes by names and
            // does not empty the folder.
            QVERIFY(QFile::exists(path + "/plugins/keep.txt"));
            QCOMPARE(QFile::exists(dest + "/farm21.xlib"), !farm21Removed);
            QCOMPARE(QFile::exists(dest + "/farm21.xdl64"), !farm21Removed);
            QVERIFY(QFile::exists(dest + "/manager.cfg"));
        }
    }

    void mayaStartUpScriptMerged()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"maya_ML3"}));
        const QString path = m_machine + "/maya/2024";
        const QString dest = path + "/scripts/tolvan";
        QVERIFY(writeBytes(path + "/scripts/userSetup.py", "import os\n"));
        app.writeSettings(settingsFor({{"maya", path}}));

        QCOMPARE(app.run(), 0);
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        // The expected block is taken from the sample payload and filled in by the test, so it
        // does not depend on the copy that pluginsetup worked from.
        QByteArray block = readBytes(QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/maya_ML3/maya2024/tolvan_userSetup.py");
        block.replace("__scriptpath__", dest.toUtf8());
        // The user's line stays first and the block follows it directly. The backup keeps the file
        // as it was before the merge.
        QCOMPARE(readBytes(path + "/scripts/userSetup.py"), "import os\n" + block);
        QCOMPARE(readBytes(dest + "/userSetup.py.tolvanbackup"), QByteArray("import os\n"));
        QVERIFY(app.debugLines().contains("copyMayaUserSetup returning 0 (success)"));
    }

    void mayaFailureSetsStatusAndErrorEntry()
    {
        // Without a year in the folder the missing block cannot come from a template.
        AppFolder &app = *m_app;
        // Modo is installed as a second application to show that a failed Maya step does not stop
        // the rest of the run.
        QVERIFY(app.copySamplePayload({"maya_ML3", "modo"}));
        QVERIFY(QFile::remove(app.filePath("plugins/maya_ML3/maya/tolvan_userSetup.py")));
        const QString path = m_machine + "/maya/current";
        const QString dest = path + "/scripts/tolvan";
        app.writeSettings(settingsFor({{"maya", path}, {"modo", m_machine + "/Modo"}}));

        // Status 3 reports the failed step to the caller, and the error file holds that one entry
        // and nothing else.
        QCOMPARE(app.run(), 3);
        QCOMPARE(app.readFile("pluginError.txt"), "Could not copy userSetup.py file to: " + dest.toUtf8() + "\n");
        const QStringList lines = app.debugLines();
        QVERIFY(lines.contains("ERROR: Could not detect Maya year in destFolder: \"" + dest + "\""));
        // The plug-in's files were deployed all the same; only the start-up script is missing, so
        // the log has both the error and the success message.
        QVERIFY(lines.contains("\"maya plugin installed in: \" \"" + dest + "\""));
        QVERIFY(lines.contains("\"modo plugin installed in: \" \"" + m_machine + "/Modo/Scripts/tolvan\""));
        QVERIFY(!QFile::exists(path + "/scripts/userSetup.py"));
    }

    void mayaTemplateFromProgramFolder()
    {
        // The catalogue deploys maya2026 (highest year anywhere in the path), which lacks the
        // block; the template comes from the first year part, 2023, of the program's payload,
        // not from the working directory.
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"maya_ML3"}));
        QVERIFY(QFile::remove(app.filePath("plugins/maya_ML3/maya2026/tolvan_userSetup.py")));
        // A template that no other payload folder has, so the merged script shows which one was
        // used.
        QVERIFY(writeBytes(app.filePath("plugins/maya_ML3/maya2023/tolvan_userSetup.py"),
                           "#tolvan_installed\n\tsys.path.append( importable_path(u'__scriptpath__'))\n"));
        // A decoy at the same relative path in the working directory. Were the template looked up
        // relative to it, "stranger" would end up in userSetup.py.
        QTemporaryDir elsewhere;
        QVERIFY(writeBytes(elsewhere.path() + "/plugins/maya_ML3/maya2023/tolvan_userSetup.py", "stranger\n"));
        // Two years in one path: 2026 is the highest and picks the payload folder, 2023 comes
        // first and picks the template.
        const QString path = m_machine + "/maya/2023/user2026";
        const QString dest = path + "/scripts/tolvan";
        app.writeSettings(settingsFor({{"maya", path}}));

        QCOMPARE(app.run({}, elsewhere.path()), 0);
        const QString templateFile = app.filePath("plugins/maya_ML3/maya2023/tolvan_userSetup.py");
        QVERIFY(app.debugLines().contains("Template file path: \"" + templateFile + "\""));
        QCOMPARE(readBytes(path + "/scripts/userSetup.py"),
                 "#tolvan_installed\n\tsys.path.append( importable_path(u'" + dest.toUtf8() + "'))\n");
    }

    void rhinoRegistration()
    {
        using namespace platform;
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"rhino"}));
        const QString path = m_machine + "/Rhino 7";
        const QString dest = path + "/Plug-ins/Tolvan";
        app.writeSettings(settingsFor({{"rhino", path}}));

        QCOMPARE(app.run(), 0);
        const QString fileName = dest + "/Tolvan.rhp";
        // The machine registration has to be readable through the view of the process and through
        // the 64-bit view alike.
        for (const RegistryView view : {RegistryView::Process, RegistryView::Native64}) {
            QCOMPARE(registryString(RegistryHive::LocalMachine, view, RhinoMachineKey, "Name"), QString("Tolvan"));
            QCOMPARE(registryString(RegistryHive::LocalMachine, view, RhinoMachineKey, "FileName"), fileName);
        }
        QCOMPARE(registryString(RegistryHive::CurrentUser, RegistryView::Process, RhinoUserKey, "Name"), QString("Tolvan"));
        QCOMPARE(registryString(RegistryHive::CurrentUser, RegistryView::Process, RhinoUserKey, "FileName"), fileName);
        // The registered file has to be there with the payload's bytes, together with its toolbar
        // file; a registration alone would point to nothing.
        for (const char *name : {"Tolvan.rhp", "Tolvan_tb.rui"})
            QCOMPARE(readBytes(dest + "/" + name), readBytes(QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/rhino/" + name));

        // The hives live in the configuration folder, never beside the program or in the working directory.
        const QString machineHive = registryStandInFile(RegistryHive::LocalMachine);
        const QString userHive = registryStandInFile(RegistryHive::CurrentUser);
        QCOMPARE(machineHive, m_config->path() + "/Skiff/registry/HKEY_LOCAL_MACHINE.ini");
        QCOMPARE(userHive, m_config->path() + "/Skiff/registry/HKEY_CURRENT_USER.ini");
        // Searches the whole application folder, where a hive file would land if its path were
        // taken relative to the program.
        QVERIFY(filesBelow(app.path()).filter("HKEY").isEmpty());

        // Registering again (forced reinstall) gives the same state as once.
        const QByteArray machineOnce = readBytes(machineHive);
        const QByteArray userOnce = readBytes(userHive);
        QCOMPARE(app.run({"reinstall"}), 0);
        QCOMPARE(readBytes(machineHive), machineOnce);
        QCOMPARE(readBytes(userHive), userOnce);

        // A current plug-in is not registered again.
        QVERIFY(QFile::remove(machineHive));
        QVERIFY(QFile::remove(userHive));
        QCOMPARE(app.run(), 0);
        QVERIFY(!QFile::exists(machineHive));
        QVERIFY(!QFile::exists(userHive));
    }

    void rhinoWithoutMachineRights()
    {
        using namespace platform;
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"rhino"}));
        const QString path = m_machine + "/Rhino";
        app.writeSettings(settingsFor({{"rhino", path}}));
        const QString machineHive = registryStandInFile(RegistryHive::LocalMachine);
        // The hive file must exist before it can be locked. It is created empty, so that any write
        // that got through would show in its size.
        QVERIFY(writeBytes(machineHive, QByteArray()));
        ImmutableFiles locked;
        if (!locked.add(machineHive))
            QSKIP(immutableUnavailable);

        // Missing rights to the machine hive are no failure: the run ends with 0 and without an
        // error file, and the registration for the user alone is made.
        QCOMPARE(app.run(), 0);
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        QCOMPARE(readBytes(machineHive), QByteArray());
        QCOMPARE(registryString(RegistryHive::CurrentUser, RegistryView::Process, RhinoUserKey, "FileName"),
                 path + "/Plug-ins/Tolvan/Tolvan.rhp");
    }

    void revitFiles()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"revit"}));
        const QString path = m_machine + "/Autodesk/Revit 2024";
        const QString dest = path + "/Plugins/tolvan";
        const QString manifest = path + "/TolvanRevitUpload.addin";
        // A manifest from an earlier version stands in the place of the new one and has to be
        // overwritten by the install.
        QVERIFY(writeBytes(manifest, "<RevitAddIns><!-- older version --></RevitAddIns>\n"));
        app.writeSettings(settingsFor({{"revit", path}}));

        QCOMPARE(app.run(), 0);
        const QString payload = QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/revit";
        QCOMPARE(readBytes(manifest), readBytes(payload + "/TolvanRevitUpload.addin"));
        QCOMPARE(readBytes(dest + "/TolvanRevitUpload.dll"), readBytes(payload + "/TolvanRevitUpload.dll"));
        QVERIFY(!QFile::exists(dest + "../TolvanRevitUpload.addin"));

        // A current plug-in leaves the manifest alone.
        QVERIFY(writeBytes(manifest, "edited by the user\n"));
        QCOMPARE(app.run(), 0);
        QCOMPARE(readBytes(manifest), QByteArray("edited by the user\n"));
    }

    void houdiniEnvInApplicationFolder()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"houdini"}));
        const QString path = m_machine + "/houdini20.0";
        const QString dest = path + "/Plugins/tolvan";
        QVERIFY(writeBytes(path + "/houdini.env", "JOB = /jobs\n"));
        app.writeSettings(settingsFor({{"houdini", path}}));

        QCOMPARE(app.run(), 0);
        // The user's line is kept, then come an empty line, the marker and the path line. The old
        // value of HOUDINI_PATH stays part of the new one through $HOUDINI_PATH, and "&" stands
        // for Houdini's default path.
        const QByteArray expected = "JOB = /jobs\n\n#tolvan_installed\nHOUDINI_PATH = \"" + dest.toUtf8() + ";$HOUDINI_PATH;&\"\n";
        QCOMPARE(readBytes(path + "/houdini.env"), expected);
        QVERIFY(!QFile::exists(dest + "/houdini.env"));

        // A reinstall must not add a second block; the file ends up with the same bytes as after
        // the first install.
        QCOMPARE(app.run({"reinstall"}), 0);
        QCOMPARE(readBytes(path + "/houdini.env"), expected);
    }

    // Each catalogue row's steps as an install and an uninstall in a fresh machine show them:
    // what the install makes outside the plug-in's own folders, the Rhino registration, the
    // Cinema 4D clean-up and the journaled Maya shelf, each for its own row alone, and an
    // uninstall that takes back all the install made. What another row's step would touch is
    // planted in every application folder.
    void eachRowTakesItsOwnStepsAndTheUninstallUndoesThem_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("madeOutside"); // below the application folder
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("cleanedUp");
        QTest::addColumn<bool>("shelfJournaled");
        // One row for each sample application, so an application added to the samples is tested
        // without a change here. It is then expected to make nothing outside its own folders until
        // a case is added below.
        for (const SampleApplication &application : sampleApplications()) {
            const QString keyword = QLatin1String(application.keyword);
            const QStringList madeOutside = keyword == "maya"      ? QStringList{"scripts/userSetup.py"}
                                            : keyword == "houdini" ? QStringList{"houdini.env"}
                                            : keyword == "revit"   ? QStringList{"TolvanRevitUpload.addin"}
                                                                   : QStringList();
            QTest::newRow(application.keyword) << keyword << madeOutside << (keyword == "rhino") << (keyword == "c4d")
                                               << (keyword == "maya");
        }
    }
    void eachRowTakesItsOwnStepsAndTheUninstallUndoesThem()
    {
        using namespace platform;
        QFETCH(QString, keyword);
        QFETCH(QStringList, madeOutside);
        QFETCH(bool, registered);
        QFETCH(bool, cleanedUp);
        QFETCH(bool, shelfJournaled);
        AppFolder &app = *m_app;
        const SampleApplication &application = sampleApplication(qPrintable(keyword));
        // The catalogue may choose among several folders of one payload, so the whole top folder
        // is copied: maya_ML3/maya2024 is cut to maya_ML3.
        QVERIFY(app.copySamplePayload({QString(application.payload).section('/', 0, 0)}));
        app.writeSettings(sampleSettings(m_machine, {application}));
        const QString folder = QLatin1String(application.folder);
        const QString oldCinema4DFile = folder + "/plugins/Farm.cdl";
        const QString shelf = folder + "/prefs/shelves/shelf_Marlstone.mel";
        // Both files are planted for every row, also for applications they do not belong to. A
        // step that ran for the wrong row would touch one of them and be noticed.
        for (const QString &planted : {oldCinema4DFile, shelf})
            QVERIFY(writeBytes(m_machine + "/" + planted, "planted"));
        QStringList destinations; // below the machine, each with its separator
        for (const QString &destination : sampleDestinations(m_machine)) {
            // Picks this application's folders out of those of all samples. The slash in the
            // comparison keeps a neighbour such as "App 20" from matching "App 2", and the one
            // appended to each entry does the same for the file check below.
            if (destination == m_machine + "/" + folder || destination.startsWith(m_machine + "/" + folder + "/"))
                destinations << destination.mid(m_machine.size() + 1) + "/";
        }
        // With no destination, every deployed file would count as made outside, and the failure
        // would point to the wrong cause.
        QVERIFY(!destinations.isEmpty());
        const QStringList before = filesBelow(m_machine);

        QCOMPARE(app.run(), 0);
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        QStringList made;
        for (const QString &file : filesBelow(m_machine)) {
            // A new file counts as made outside when it lies in none of the plug-in's folders and
            // was not there before. It is noted relative to the application folder, as the table
            // has it.
            const bool ours = std::any_of(destinations.cbegin(), destinations.cend(),
                                          [&](const QString &destination) { return file.startsWith(destination); });
            if (!ours && !before.contains(file))
                made << file.mid(folder.size() + 1);
        }
        QCOMPARE(made, madeOutside);
        QCOMPARE(!QFile::exists(m_machine + "/" + oldCinema4DFile), cleanedUp);
        const QString registration = registryString(RegistryHive::CurrentUser, RegistryView::Process, RhinoUserKey, "FileName");
        // registryString() gives a null string where no value exists, so this holds only for the
        // Rhino row.
        QCOMPARE(!registration.isNull(), registered);
        bool shelfListed = false;
        // An application can have several destinations, each with its own uninstall.ini; one that
        // lists the shelf is enough.
        for (const QString &destination : qAsConst(destinations))
            shelfListed = shelfListed || textLines(m_machine + "/" + destination + "uninstall.ini").contains(m_machine + "/" + shelf);
        QCOMPARE(shelfListed, shelfJournaled);

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        // Two planted files are expected to be missing at the end. The clean-up deleted the old
        // Cinema 4D file and the uninstall does not bring it back, while the shelf is deleted by
        // the uninstall because the journal lists it. Each applies to one row; in the others both
        // files must still be there.
        QStringList left = before;
        if (cleanedUp)
            left.removeOne(oldCinema4DFile);
        if (shelfJournaled)
            left.removeOne(shelf);
        QCOMPARE(filesBelow(m_machine), left);
        QVERIFY(registryString(RegistryHive::CurrentUser, RegistryView::Process, RhinoUserKey, "FileName").isNull());
    }

private:
    // Has to stand before m_machine, which is bound to a string of this object when the test class
    // is constructed.
    FreshAppFolder m_app;
    QScopedPointer<QTemporaryDir> m_config;
    const QString &m_machine = m_app.machine(); // of the current test function
};

QTEST_GUILESS_MAIN(tst_HostSteps)
#include "tst_hoststeps.moc"
