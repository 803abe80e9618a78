// The uninstall leaves the machine as it found it: a fake machine with one application per
// catalogue row, the user's own start-up files, files and registry values beside ours, is
// snapshot, installed into and uninstalled again (all at once, each plug-in on its own, after a
// reinstall), and every byte is found again. A second table covers what must stay.

#include "platform/registry.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/sampleapplications.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

using platform::RegistryHive;
using platform::RegistryView;

// The id under which the install registers our plug-in. checkIntegrated() looks for it in both
// hives, and the "rhino elsewhere" case repoints its value.
const char PluginId[] = "5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";
// A plug-in of someone else. prepareMachine() registers it beside ours before the first snapshot,
// so losing its values shows up as a registry difference.
const char OtherId[] = "0a1b2c3d-0000-4000-8000-000000000001";

// The sample applications, with a Rhino folder that names Rhino 7.
QList<SampleApplication> machineApplications()
{
    // Works on a copy of the sample list, so the changed Rhino folder reaches the settings, the
    // destinations and the labels of this test alone. checkIntegrated() then expects a
    // registration under 7.0 as well as under 5.0x64.
    QList<SampleApplication> applications = sampleApplications();
    for (SampleApplication &application : applications) {
        if (qstrcmp(application.keyword, "rhino") == 0)
            application.folder = "McNeel/Rhino 7";
    }
    return applications;
}

// The folders the install fills, one for each application except 3dsmax, which gets one for each
// of six languages, with the language folder between the application folder and the subfolder:
// folder/ENU plus subFolder.
QStringList destinations(const QString &machine)
{
    QStringList folders;
    for (const SampleApplication &a : machineApplications()) {
        const QString folder = machine + "/" + a.folder;
        if (qstrcmp(a.keyword, "3dsmax") == 0) {
            for (const char *language : {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"})
                folders << folder + "/" + language + a.subFolder;
        } else {
            folders << folder + a.subFolder;
        }
    }
    return folders;
}

QString rhinoKey(RegistryHive hive, const char *version, const char *id)
{
    const char *root = hive == RegistryHive::LocalMachine ? "SOFTWARE" : "Software";
    return QString("%1\\McNeel\\Rhinoceros\\%2\\Plug-ins\\%3").arg(root, version, id);
}

// Every file's bytes and every folder below the machine, and every registry value of the stand-in.
struct Snapshot
{
    // Keyed by the path relative to the machine folder. The map keeps its keys sorted, so two
    // snapshots can be compared key list against key list.
    QMap<QString, QByteArray> files;
    QStringList folders;
    QMap<QString, QString> registry;
};

QMap<QString, QString> registryValues()
{
    QMap<QString, QString> values;
    for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        QSettings settings(platform::registryStandInFile(hive), QSettings::IniFormat);
        // Qt 5 reads INI files as Latin-1 unless told otherwise, which would garble a path with
        // other letters in it.
        settings.setIniCodec("UTF-8");
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
            values.insert(QString::number(int(hive)) + ":" + key, settings.value(key).toString());
    }
    return values;
}

// Takes the state that the tests compare before and after their runs. Folders are listed apart
// from files, since an empty folder left behind would show in no file path.
Snapshot snapshot(const QString &machine)
{
    Snapshot shot;
    const QStringList files = filesBelow(machine);
    for (const QString &file : files)
        shot.files.insert(file, readBytes(machine + "/" + file));
    // Hidden folders are included, so one whose name starts with a dot counts as left behind too.
    // The iterator promises no order, hence the sort before lists are compared.
    QDirIterator it(machine, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        shot.folders.append(QDir(machine).relativeFilePath(it.next()));
    shot.folders.sort();
    shot.registry = registryValues();
    return shot;
}

// Goes from the coarse to the fine: file names first, then bytes, then folders, then registry. The
// loop over the folders comes before the comparison of the lists so that a leftover folder is
// named in the failure message. A failed check returns from this helper alone; a caller with more
// steps to do has to ask QTest::currentTestFailed().
void compareSnapshots(const Snapshot &actual, const Snapshot &expected)
{
    QCOMPARE(actual.files.keys(), expected.files.keys());
    for (auto it = expected.files.cbegin(); it != expected.files.cend(); ++it)
        QVERIFY2(actual.files.value(it.key()) == it.value(), qPrintable(it.key()));
    for (const QString &folder : actual.folders)
        QVERIFY2(expected.folders.contains(folder), qPrintable("left behind: " + folder));
    QCOMPARE(actual.folders, expected.folders);
    QCOMPARE(actual.registry, expected.registry);
}

// The file's device and inode: a replacement renamed into place is another file.
QString fileIdentity(const QString &path)
{
    // The stat structure is filled only on success. For a path that cannot be examined the answer
    // is a null string, never a mix of stale numbers.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    return QString("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

// The argument by which uninstallPlugin picks one application, for example "Application (rhino)
// /m/McNeel/Rhino 7" for a machine at /m. All three places are filled in one pass, so a percent
// sign in the path is not taken for another place marker.
QString pluginLabel(const SampleApplication &application, const QString &machine)
{
    return QString("Application (%1) %2/%3").arg(application.keyword, machine, application.folder);
}

} // namespace

// Each test builds a machine, takes a snapshot, lets pluginsetup install and uninstall, and
// compares with what should be there. The expected state is either the first snapshot itself or
// that snapshot amended by the changes a user made in between.
class tst_UninstallUndo : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so no row sees the files or registry values of another.
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
        QVERIFY(m_app->copySamplePayload());
        m_config.reset(new QTemporaryDir);
        QVERIFY2(m_config->isValid(), qPrintable(m_config->errorString()));
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
        // The settings come from the same list as destinations() and pluginLabel(); with another
        // list the runs would install into folders the test does not look at.
        m_app->writeSettings(sampleSettings(m_machine, machineApplications()));
    }

    void machineFoundAgain_data()
    {
        QTest::addColumn<QByteArray>("userSetup"); // null: no such file
        QTest::addColumn<QByteArray>("houdiniEnv");
        QTest::addColumn<QString>("how");
        // A null array and an empty one are different cases here: null means that the file is not
        // created, while QByteArray("") makes a file of zero bytes that has to be there, still
        // empty, after the uninstall.
        const QByteArray none;
        const QList<QPair<const char *, QPair<QByteArray, QByteArray>>> files = {
            {"line feeds", {"import os\nprint('hello')\n", "JOB = /jobs\nA = 1\n"}},
            {"no final line break", {"import os", "JOB = /jobs"}},
            {"CR LF", {"import os\r\nx = 1\r\n", "JOB = /jobs\r\nA = 1\r\n"}},
            {"no user files", {none, none}},
            {"empty user files", {QByteArray(""), QByteArray("")}},
        };
        // Five file states times four ways to uninstall give 20 rows. The text is more than a
        // label: machineFoundAgain() branches on how it begins and on whether it ends in a slash.
        for (const char *how : {"uninstall all", "each plug-in on its own", "each plug-in on its own, labels ending in /",
                                "reinstall, then uninstall all"}) {
            for (const auto &row : files) {
                QTest::addRow("%s, %s", row.first, how) << row.second.first << row.second.second << QString(how);
            }
        }
    }
    void machineFoundAgain()
    {
        QFETCH(QByteArray, userSetup);
        QFETCH(QByteArray, houdiniEnv);
        QFETCH(QString, how);
        prepareMachine(userSetup, houdiniEnv);
        const Snapshot before = snapshot(m_machine);

        QCOMPARE(m_app->run(), 0);
        QVERIFY2(!QFile::exists(m_app->filePath("pluginError.txt")), m_app->readFile("pluginError.txt").constData());
        // Without this check an install that did nothing at all would pass, since the machine
        // would trivially equal its first snapshot.
        checkIntegrated();
        const Snapshot installed = snapshot(m_machine);

        if (how == "reinstall, then uninstall all") {
            // The uninstall phase takes everything back, and the install integrates afresh.
            QCOMPARE(m_app->run({"reinstall"}), 0);
            compareSnapshots(snapshot(m_machine), installed);
            // compareSnapshots() returns only from itself when a check fails. Stopping here keeps
            // the uninstall from running on a state already known to be wrong and adding follow-up
            // failures.
            if (QTest::currentTestFailed())
                return;
        }
        if (how.startsWith("each plug-in on its own")) {
            // A label may name the folder with a trailing separator: the same folder.
            const QString end = how.endsWith("/") ? "/" : "";
            // One label stands for a whole application folder, so the single 3dsmax call has to
            // clear all six language folders. Each call must succeed by itself, and only after the
            // last one is the machine compared.
            for (const SampleApplication &application : machineApplications())
                QCOMPARE(m_app->run({"uninstallPlugin", pluginLabel(application, m_machine) + end}), 0);
        } else {
            QCOMPARE(m_app->run({"uninstallAllPlugins"}), 0);
        }
        compareSnapshots(snapshot(m_machine), before);
    }

    void whatMustStay_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("user-edited Maya block") << "edit block" << "plugin block not found as installed, left in place:";
        QTest::newRow("backup that differs") << "line after block" << "backup differs from the user's userSetup.py, kept:";
        // A null log line means that the case expects no particular message; whatMustStay() then
        // compares the snapshots alone.
        QTest::newRow("user file inside our folder") << "user file" << QString();
        QTest::newRow("user-edited HOUDINI_PATH line")
            << "edit houdini" << "plugin block not found as installed, left in place:";
        QTest::newRow("Rhino value of another folder") << "rhino elsewhere" << "removed Rhino plugin registration:";
    }
    // The expected state starts as the snapshot from before the install. Each case then changes
    // the installed machine as a user would and enters in the expectation just what the uninstall
    // has to leave; everything else from the install must be gone.
    void whatMustStay()
    {
        QFETCH(QString, change);
        QFETCH(QString, logLine);
        const QByteArray userLines = "import os\n";
        prepareMachine(userLines, "JOB = /jobs\n");
        Snapshot expected = snapshot(m_machine);
        QCOMPARE(m_app->run(), 0);
        checkIntegrated();

        const QString userSetup = "maya/2024/scripts/userSetup.py";
        const QString backup = "maya/2024/scripts/tolvan/userSetup.py.tolvanbackup";
        // Adds the folders that a kept file holds in place. For maya/2024/scripts/tolvan/x it
        // walks up through maya/2024/scripts/tolvan, maya/2024/scripts, maya/2024 and maya, and
        // stops at ".", the parent of a single name. Known folders are not added twice, and the
        // list is sorted again because the snapshot's list is sorted.
        auto keepFolders = [&](const QString &file) {
            for (QString folder = QFileInfo(file).path(); folder != "."; folder = QFileInfo(folder).path()) {
                if (!expected.folders.contains(folder))
                    expected.folders.append(folder);
            }
            expected.folders.sort();
        };
        // Both cases keep the backup, but for the script they differ. An edited block is no longer
        // the installed one, so the whole file stays as it is. With a line after an untouched
        // block, just the block goes: "import os\n", block, "print('after our block')\n" becomes
        // the two user lines, which no longer equal the backup "import os\n".
        if (change == "edit block" || change == "line after block") {
            QByteArray content = readBytes(m_machine + "/" + userSetup);
            if (change == "edit block")
                content.replace("import tolvanshelf", "import tolvanshelf  # mine");
            else
                content += "print('after our block')\n";
            QVERIFY(writeBytes(m_machine + "/" + userSetup, content));
            expected.files[userSetup] = change == "edit block" ? content : userLines + "print('after our block')\n";
            expected.files[backup] = userLines;
            keepFolders(backup);
        } else if (change == "user file") {
            // The file lies one level below our own folder, so both sub and tolvan have to survive
            // with it, while the plug-in's files around it go.
            const QString notes = "Clarisse/tolvan/sub/notes.txt";
            QVERIFY(writeBytes(m_machine + "/" + notes, "mine"));
            expected.files[notes] = "mine";
            keepFolders(notes);
        } else if (change == "edit houdini") {
            const QString env = "houdini20.0/houdini.env";
            QByteArray content = readBytes(m_machine + "/" + env);
            // Puts a folder of the user's inside the value that the install wrote. The line then
            // belongs partly to the user, so the uninstall leaves the file byte for byte as
            // edited.
            content.replace(";$HOUDINI_PATH;&", ";/studio/otls;$HOUDINI_PATH;&");
            QVERIFY(writeBytes(m_machine + "/" + env, content));
            expected.files[env] = content;
        } else if (change == "rhino elsewhere") {
            // Repoints one of the four registrations, the user's under 7.0. Its Name, still as
            // installed, stays together with the foreign FileName. The other three are ours and
            // must go, which is why this case also expects the removal message.
            const QString key = rhinoKey(RegistryHive::CurrentUser, "7.0", PluginId);
            platform::setRegistryStrings(RegistryHive::CurrentUser, RegistryView::Process, key,
                                         {{"FileName", "/elsewhere/Rhino 7/Plug-ins/Tolvan/Tolvan.rhp"}});
            // QSettings separates key parts with slashes, so the expected keys take that form,
            // with the number of the user hive in front as registryValues() writes it.
            QString standInKey = key;
            standInKey.replace('\\', '/');
            expected.registry.insert("1:" + standInKey + "/Name", "Tolvan");
            expected.registry.insert("1:" + standInKey + "/FileName", "/elsewhere/Rhino 7/Plug-ins/Tolvan/Tolvan.rhp");
        }

        QCOMPARE(m_app->run({"uninstallAllPlugins"}), 0);
        if (!logLine.isEmpty())
            QVERIFY2(!m_app->debugLines().filter(logLine).isEmpty(), qPrintable(logLine));
        compareSnapshots(snapshot(m_machine), expected);
    }

    // A reinstall that writes the block standing in userSetup.py changes no byte of the file
    // and does not rewrite it, even with lines of the user's after the block.
    void reinstallLeavesUserSetupAsItWas_data()
    {
        QTest::addColumn<QByteArray>("userSetup"); // null: the integration makes the file
        QTest::newRow("user's file") << QByteArray("import os\n");
        QTest::newRow("file the integration made") << QByteArray();
    }
    void reinstallLeavesUserSetupAsItWas()
    {
        QFETCH(QByteArray, userSetup);
        prepareMachine(userSetup, "JOB = /jobs\n");
        QCOMPARE(m_app->run(), 0);
        const QString file = m_machine + "/maya/2024/scripts/userSetup.py";
        const QByteArray after = "print('after our block')\n";
        // The extra line makes the file differ from what the install left, so a reinstall that
        // rebuilt it from the backup, or moved the block to the end, would be caught.
        QVERIFY(writeBytes(file, readBytes(file) + after));
        const QByteArray integrated = readBytes(file);
        // Equal bytes alone would not tell an untouched file from an identical copy renamed over
        // it; the inode does.
        const QString stamp = fileIdentity(file);

        QCOMPARE(m_app->run({"reinstall"}), 0);
        QCOMPARE(readBytes(file), integrated);
        QCOMPARE(fileIdentity(file), stamp);

        // The uninstall still takes exactly the block out.
        QCOMPARE(m_app->run({"uninstallAllPlugins"}), 0);
        // With the user's file this is "import os\n" plus the added line. Where the integration
        // made the file, the added line alone remains, and the file stays because of it.
        QCOMPARE(readBytes(file), (userSetup.isNull() ? QByteArray() : userSetup) + after);
    }

    // An upgrade whose shipped block changed replaces its own earlier block where it stands, and
    // the uninstall then takes the new one out; a block the user edited stays, and the log says
    // so. An install older than the record of the block keeps the earlier behaviour.
    void upgradeWithChangedBlock_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("block as installed") << "as installed";
        QTest::newRow("block edited by the user") << "edited";
        QTest::newRow("install without a record") << "no record";
    }
    void upgradeWithChangedBlock()
    {
        QFETCH(QString, before);
        const QByteArray userLines = "import os\n";
        const QByteArray after = "print('after our block')\n";
        prepareMachine(userLines, "JOB = /jobs\n");
        QCOMPARE(m_app->run(), 0);
        const QString dest = m_machine + "/maya/2024/scripts/tolvan";
        const QString file = m_machine + "/maya/2024/scripts/userSetup.py";
        // What the file holds when the upgrade starts. In the rows where the block must not be
        // touched, this is also the expected content after the upgrade and after the uninstall.
        QByteArray installed = readBytes(file) + after;
        if (before == "edited")
            installed.replace("import tolvanshelf", "import tolvanshelf  # mine");
        QVERIFY(writeBytes(file, installed));
        // Deleting the record imitates an install made before such records were kept.
        if (before == "no record")
            QVERIFY(QFile::remove(dest + "/userSetup.py.tolvanblock"));

        // The next plug-in version ships its block with one more comment line.
        const QString shipped = m_app->filePath("plugins/maya_ML3/maya2024/tolvan_userSetup.py");
        const QByteArray oldBlock = readBytes(shipped);
        QByteArray newBlock = oldBlock;
        newBlock.replace("import sys\n", "# upgraded\nimport sys\n");
        // A replace that finds nothing changes nothing. If the shipped script lost its "import
        // sys" line, old and new block would be equal and the test would prove nothing.
        QVERIFY(newBlock != oldBlock);
        QVERIFY(writeBytes(shipped, newBlock));
        // The payload and the settings are both raised to 16. A run that finds the plug-in current
        // skips the deployment and would never come to the changed block.
        QVERIFY(writeBytes(m_app->filePath("plugins/maya_ML3/maya2024/version.txt"), "16"));
        QList<SampleApplication> applications = machineApplications();
        for (SampleApplication &application : applications) {
            if (qstrcmp(application.keyword, "maya") == 0)
                application.version = "16";
        }
        m_app->writeSettings(sampleSettings(m_machine, applications));
        QCOMPARE(m_app->run(), 0);

        const QByteArray upgraded = readBytes(file);
        // replace() works in place, so it is given copies. The filled texts are what the install
        // writes: the shipped block with the destination folder in place of the marker.
        const QByteArray filledOld = QByteArray(oldBlock).replace("__scriptpath__", dest.toUtf8());
        const QByteArray filledNew = QByteArray(newBlock).replace("__scriptpath__", dest.toUtf8());
        const QStringList lines = m_app->debugLines();
        if (before == "as installed") {
            // The new block stands between the user's lines, exactly where the old one was, not at
            // the end of the file.
            QCOMPARE(upgraded, userLines + filledNew + after);
            QCOMPARE(lines.filter("plugin block replaced in place:").size(), 1);
        } else {
            // Both other rows leave the file alone, but only the edited block is reported. Without
            // the record no message about a change is expected.
            QCOMPARE(upgraded, installed);
            QCOMPARE(lines.filter("plugin block changed since it was installed, left in place:").size(),
                     before == "edited" ? 1 : 0);
        }

        QCOMPARE(m_app->run({"uninstallAllPlugins"}), 0);
        // After the two rows that kept their old block, the uninstall does not find the block it
        // looks for and says so. In the first row it finds the upgraded block and takes it out.
        const bool leftInPlace = !m_app->debugLines().filter("plugin block not found as installed, left in place:").isEmpty();
        QCOMPARE(leftInPlace, before != "as installed");
        QCOMPARE(readBytes(file), before == "as installed" ? userLines + after : installed);
        QVERIFY(!QFile::exists(dest + "/userSetup.py.tolvanblock"));
        // Here the file still holds the complete old block, filled in with the folder. The edited
        // row cannot be checked this way, since its import line was changed.
        if (before == "no record")
            QVERIFY(installed.contains(filledOld));
    }

private:
    // The user's start-up files, a file of the user's beside each of our folders, and registry
    // values of another plug-in and of Rhino itself beside ours.
    void prepareMachine(const QByteArray &userSetup, const QByteArray &houdiniEnv)
    {
        // A null argument leaves the file out altogether, while an empty one creates it with no
        // bytes.
        if (!userSetup.isNull())
            QVERIFY(writeBytes(m_machine + "/maya/2024/scripts/userSetup.py", userSetup));
        if (!houdiniEnv.isNull())
            QVERIFY(writeBytes(m_machine + "/houdini20.0/houdini.env", houdiniEnv));
        const QStringList folders = destinations(m_machine);
        for (const QString &folder : folders) {
            // SketchUp's destination is its Plugins folder itself, shared with other vendors.
            const bool shared = folder.endsWith("/SketchUp/Plugins");
            // Clarisse/tolvan, for instance, gets its neighbour at Clarisse/user file.txt. The
            // parent folder thus exists before the install and has to outlive the uninstall.
            QVERIFY(writeBytes((shared ? folder : QFileInfo(folder).path()) + "/user file.txt", "mine\n"));
        }
        // Lies in the same folder as the manifest that the install adds, so an uninstall that
        // removed more than its own .addin file would be noticed.
        QVERIFY(writeBytes(m_machine + "/Revit/Revit.addin", "<RevitAddIns/>\n"));
        for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
            // The same two versions under which our plug-in gets registered, so that each Plug-ins
            // key has another entry that must remain when ours is removed.
            for (const char *version : {"5.0x64", "7.0"}) {
                platform::setRegistryStrings(hive, RegistryView::Process, rhinoKey(hive, version, OtherId),
                                             {{"Name", "Other"}, {"FileName", "/other/Other.rhp"}});
            }
            QString rhino = rhinoKey(hive, "7.0", OtherId);
            // Cuts the key back to Rhino's own. The id has 36 characters and "\Plug-ins\" has 10,
            // so 46 go and the key ends in Rhinoceros\7.0.
            rhino.chop(int(qstrlen(OtherId)) + int(qstrlen("\\Plug-ins\\")));
            platform::setRegistryStrings(hive, RegistryView::Process, rhino, {{"InstallPath", "/opt/rhino7"}});
        }
    }

    // The install did integrate, so that finding the machine again means something.
    void checkIntegrated()
    {
        QVERIFY(readBytes(m_machine + "/maya/2024/scripts/userSetup.py").contains("#tolvan_installed"));
        QVERIFY(readBytes(m_machine + "/houdini20.0/houdini.env").contains(";$HOUDINI_PATH;&\""));
        QVERIFY(QFile::exists(m_machine + "/Revit/TolvanRevitUpload.addin"));
        const QString rhp = m_machine + "/McNeel/Rhino 7/Plug-ins/Tolvan/Tolvan.rhp";
        // Two hives and two versions make four registrations, all naming the same file.
        for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
            for (const char *version : {"5.0x64", "7.0"}) {
                QCOMPARE(platform::registryString(hive, RegistryView::Process, rhinoKey(hive, version, PluginId),
                                                  "FileName"),
                         rhp);
            }
        }
    }

    // Declared before m_machine, because members are initialised in order of declaration and the
    // reference is bound to a string that m_app hands out.
    FreshAppFolder m_app;
    QScopedPointer<QTemporaryDir> m_config;
    const QString &m_machine = m_app.machine(); // of the current test function
};

// A main function with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_UninstallUndo)
#include "tst_uninstallundo.moc"
