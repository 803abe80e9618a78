// Removal of old plug-in files: the built pluginsetup in the run mode "at2uninstall", given a
// settings file of the older client whose "path" lines name the applications.

#include "installer/deploy/oldplugins.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"
#include "tests/support/swapper.h"

#include <QtTest>

namespace {

// The old plug-in's file names, as the older client shipped them.
const char *const oldNames[] = {
    "manager.cfg", "tolvan.mse", "tolvan_main.ms", "dummy.jpg", "c4d_symbols.h", "dlg_tolvan.res",
    "dlg_about.res", "c4d_strings.str", "dlg_about.str", "dlg_tolvan.str", "farm.pyc", "farm_old.pyc",
    "farm_old2.pyc", "logo.jpg", "utils.pyc", "utils_old.pyc", "utils_old2.pyc", "validator.pyc",
    "validator_old.pyc", "val_general.pyc", "val_general_old.pyc", "val_general_old2.pyc",
    "val_rendersettings.pyc", "val_rendersettings_old.pyc", "val_rendersettings_old2.pyc", "val_texture.pyc",
    "val_texture_old.pyc", "val_texture_old2.pyc", "val_vray.pyc", "val_vray_old.pyc", "val_vray_old2.pyc",
    "__init__.py", "Farm.cdl", "Farm.cdl64", "Farm10.dylib", "Farm11.cdl", "Farm11.cdl64", "Farm11.dylib",
    "Farm12.cdl", "Farm12.cdl64", "Farm12.dylib", "farm.p", "farm64.p", "dummy.vrmesh", "tolvan.py",
    "tolvan.xpm", "tolvandlg.pyc", "tolvandlg_old.pyc", "tolvandlg_old2.pyc", "tolvanlive.pyc",
    "tolvanlive_old.pyc", "tolvanlive_old2.pyc", "tolvan_userSetup.py", "tolutils.pyc", "tolutils_old.pyc",
    "tolutils_old2.pyc", "validator_old2.pyc", "val_arnold.pyc", "val_arnold_old.pyc", "val_arnold_old2.pyc",
    "val_fr.pyc", "val_fr_old.pyc", "val_fr_old2.pyc", "val_maxwell.pyc", "val_maxwell_old.pyc",
    "val_maxwell_old2.pyc", "val_mental.pyc", "val_mental_old.pyc", "val_mental_old2.pyc", "modo.jpg",
    "modofiletools.pyc", "modofiletools_old.pyc", "farm.js", "tolvan.js", "tolvan_main.js",
};


// The old folder is chosen by keywords anywhere in the path, the temporary folder's random
// name included.
bool holdsKeyword(const QString &path)
{
    // Lower-casing makes the check as blind to case as the program's own choice: a temporary
    // folder called "aXsIbc" becomes "axsibc", which contains "xsi", and so counts as holding a
    // keyword.
    const QString lower = path.toLower();
    for (const char *keyword : {"cinema", "c4d", "3ds", "maya", "xsi", "lightwav", "layout", "modo", "blender"}) {
        if (lower.contains(QLatin1String(keyword)))
            return true;
    }
    return false;
}


} // namespace

// Most tests plant files below a fake machine folder, name an application in the old client's
// settings, run the program and compare what is left on disk. The last two call the deploy
// functions directly and use a folder of their own or paths that need not exist. Qt Test calls
// init() before each data row, so no row sees files left by another.
class tst_OldPlugins : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A keyword in the temporary path would decide the old folder for every application below
        // it: with "c4d" in it, a Maya row would look in Plugins/Tolvan instead of scripts/Tolvan.
        // So a new folder is drawn up to ten times until its name is free of keywords. reset()
        // gets the new folder before it deletes the previous one, so the two cannot share a name.
        for (int attempt = 0; attempt < 10; ++attempt) {
            m_app.reset(new AppFolder(false));
            if (!holdsKeyword(m_app->path()))
                break;
        }
        QVERIFY2(m_app->isValid(), qPrintable(m_app->errorString()));
        // The loop also ends after ten bad names, with the last one still in m_app. This check
        // then fails the row here, rather than letting it fail later with a puzzling result.
        QVERIFY(!holdsKeyword(m_app->path()));
        m_machine = m_app->filePath("machine");
        // Kept beside the machine folder, so that it never shows up among the files a test lists
        // there. The blank in the folder name also makes the program take an argument with a space
        // in it.
        m_oldSettings = m_app->filePath("older client/settings.ini");
    }

    // A line counts when it starts with exactly "path", in lower case and without a blank before
    // it. More characters may follow up to the first "=", as in "path1" or "pathMaya", and blanks
    // around the value are dropped. Section headers do not matter.
    void onlyPathLinesCount_data()
    {
        // "%M" is the Maya executable; its old plug-in folder holds tolvan.py.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("removed");
        QTest::newRow("path=") << "path=%M" << true;
        QTest::newRow("numbered key") << "[apps]\npath1=%M" << true;
        QTest::newRow("blanks around the value") << "pathMaya =  %M \t" << true;
        // The tail changes only the last part of the path, "maya.exe=second". The folder before it
        // is still .../Maya2020/bin, so the same old plug-in is found.
        QTest::newRow("value after the first =") << "path=%M=second" << true;
        // The second line leads to a folder that the first has already emptied. That is no error:
        // the exit status must still be 0.
        QTest::newRow("same application twice") << "path=%M\npath=%M" << true;
        QTest::newRow("blank before path") << " path=%M" << false;
        // This is how QSettings writes an array entry. The line starts with the index and not with
        // "path", so it does not count.
        QTest::newRow("array index before path") << "1\\path=%M" << false;
        QTest::newRow("capital P") << "Path=%M" << false;
        QTest::newRow("other key") << "application=%M" << false;
    }
    void onlyPathLinesCount()
    {
        QFETCH(QString, lines);
        QFETCH(bool, removed);
        AppFolder &app = *m_app;
        const QString maya = m_machine + "/Autodesk/Maya2020/bin";
        const QString oldFile = maya + "/scripts/Tolvan/tolvan.py";
        QVERIFY(writeBytes(maya + "/maya.exe"));
        QVERIFY(writeBytes(oldFile));
        // The row's "%M" becomes the full path of maya.exe. The added newline ends the last line,
        // so in the row with blanks around the value the tab stands directly before the line end.
        QVERIFY(writeBytes(m_oldSettings, lines.replace("%M", maya + "/maya.exe").toUtf8() + "\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        QCOMPARE(QFile::exists(oldFile), !removed);
        // Only files are removed. The old plug-in folder itself stays, even when nothing is left
        // in it.
        QVERIFY(QFileInfo(maya + "/scripts/Tolvan").isDir());
        QCOMPARE(app.logLines(), QStringList{"Debug: 0"});
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
    }

    // The keywords are looked for in the whole application path, executable name included, and
    // without regard to case. When several match, a fixed order decides and not their position in
    // the path. The folder found is then spelled exactly as in the row, and it starts from the
    // folder that holds the executable.
    void oldFolderOfEachRow_data()
    {
        // Paths below the fake machine: the application path of the "path" line, a file in the
        // old plug-in folder that goes, and the same name elsewhere that stays.
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("kept");
        // The two files differ only in the case of "Plugins/Tolvan", so this row needs a file
        // system that tells upper from lower case.
        QTest::newRow("cinema") << "Maxon/Cinema 4D R20/Cinema 4D.exe" << "Maxon/Cinema 4D R20/Plugins/Tolvan/farm.pyc"
                                << "Maxon/Cinema 4D R20/plugins/tolvan/farm.pyc";
        QTest::newRow("c4d, any case") << "Maxon/C4D/CINEMA.exe" << "Maxon/C4D/Plugins/Tolvan/res/c4d_symbols.h"
                                       << "Maxon/C4D/Plugins/c4d_symbols.h";
        QTest::newRow("3ds") << "Autodesk/3ds Max 2020/3dsmax.exe" << "Autodesk/3ds Max 2020/scripts/startup/tolvan/tolvan.mse"
                             << "Autodesk/3ds Max 2020/scripts/startup/tolvan.mse";
        QTest::newRow("maya") << "Autodesk/Maya2020/bin/maya.exe" << "Autodesk/Maya2020/bin/scripts/Tolvan/tolvan.py"
                              << "Autodesk/Maya2020/scripts/Tolvan/tolvan.py";
        // Both "3ds" and "maya" occur in this path. 3ds is tried first, so scripts/startup/tolvan
        // is cleared and the Maya folder beside it stays.
        QTest::newRow("3ds before maya") << "Autodesk/3ds/Maya2020/maya.exe"
                                         << "Autodesk/3ds/Maya2020/scripts/startup/tolvan/tolvan.py"
                                         << "Autodesk/3ds/Maya2020/scripts/Tolvan/tolvan.py";
        // "3ds" comes first in the path, but c4d is tried before it. Here the keyword that wins
        // stands only in the name of the executable.
        QTest::newRow("c4d before 3ds") << "3ds/c4d.exe" << "3ds/Plugins/Tolvan/tolvan.py"
                                        << "3ds/scripts/startup/tolvan/tolvan.py";
        // "mayank" contains "maya", so a Houdini below that user's folder is treated as Maya and
        // its scripts/Tolvan is cleared. The match knows no word boundaries.
        QTest::newRow("keyword inside a word") << "Users/mayank/Houdini/houdini.exe"
                                               << "Users/mayank/Houdini/scripts/Tolvan/utils.pyc"
                                               << "Users/mayank/Houdini/Plugins/Tolvan/utils.pyc";
        // For XSI the files lie directly in Plugins, without a Tolvan folder of their own.
        QTest::newRow("xsi") << "Softimage/XSI_7.5/Application/bin/XSI.exe"
                             << "Softimage/XSI_7.5/Application/bin/Plugins/tolvan.py"
                             << "Softimage/XSI_7.5/Application/Plugins/tolvan.py";
        QTest::newRow("lightwav") << "NewTek/LightWave 2020/bin/lwsn.exe" << "NewTek/LightWave 2020/bin/Plugins/Tolvan/farm.p"
                                  << "NewTek/LightWave 2020/Plugins/Tolvan/farm.p";
        QTest::newRow("layout") << "NewTek/bin/Layout.exe" << "NewTek/bin/Plugins/Tolvan/farm64.p"
                                << "NewTek/bin/Plugins/farm64.p";
        QTest::newRow("modo") << "Foundry/Modo/modo.exe" << "Foundry/Modo/tolvan/modo.jpg" << "Foundry/tolvan/modo.jpg";
        QTest::newRow("blender") << "Blender Foundation/Blender/blender.exe"
                                 << "Blender Foundation/Blender/2.79/scripts/startup/atolvan/__init__.py"
                                 << "Blender Foundation/Blender/2.79/scripts/startup/__init__.py";
        QTest::newRow("no keyword") << "SideFX/Houdini/houdini.exe" << ""
                                    << "SideFX/Houdini/Plugins/Tolvan/tolvan.py";
    }
    void oldFolderOfEachRow()
    {
        QFETCH(QString, application);
        QFETCH(QString, removed);
        QFETCH(QString, kept);
        AppFolder &app = *m_app;
        // An empty path means that the row expects no removal. The test on it comes first, so that
        // nothing is written at the machine folder itself; the check after the run skips it in the
        // same way.
        QVERIFY(removed.isEmpty() || writeBytes(m_machine + "/" + removed));
        QVERIFY(writeBytes(m_machine + "/" + kept));
        QVERIFY(writeBytes(m_oldSettings, "path=" + m_machine.toUtf8() + "/" + application.toUtf8() + "\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        QVERIFY2(removed.isEmpty() || !QFile::exists(m_machine + "/" + removed), qPrintable(removed));
        QVERIFY2(QFile::exists(m_machine + "/" + kept), qPrintable(kept));
    }

    // Blender keeps its scripts in a folder per version, and the rows fix which one is looked at:
    // the highest that exists from 2.58 to 2.99. That choice does not ask whether the folder holds
    // a plug-in. With a plug-in in 2.79 and an empty 2.80, 2.80 is chosen and nothing goes. Names
    // outside the range, such as 2.57, 2.100 or 3.6, neither lose their files nor hide a lower
    // version.
    void blenderVersionFolders_data()
    {
        QTest::addColumn<QStringList>("withPlugin");    // version folders holding an old plug-in
        QTest::addColumn<QStringList>("withoutPlugin"); // version folders without one
        QTest::addColumn<QStringList>("cleared");       // version folders whose plug-in goes
        QTest::newRow("highest of two") << QStringList{"2.79", "2.80"} << QStringList{} << QStringList{"2.80"};
        QTest::newRow("highest without a plug-in") << QStringList{"2.79"} << QStringList{"2.80"} << QStringList{};
        QTest::newRow("2.99 is the top") << QStringList{"2.58", "2.99"} << QStringList{} << QStringList{"2.99"};
        QTest::newRow("2.58 is the bottom") << QStringList{"2.58"} << QStringList{} << QStringList{"2.58"};
        QTest::newRow("never probed") << QStringList{"2.57", "2.100", "3.6", "4.0", "2.5"} << QStringList{}
                                      << QStringList{};
        QTest::newRow("newer releases ignored") << QStringList{"2.83"} << QStringList{"3.6", "4.0"}
                                                << QStringList{"2.83"};
    }
    void blenderVersionFolders()
    {
        QFETCH(QStringList, withPlugin);
        QFETCH(QStringList, withoutPlugin);
        QFETCH(QStringList, cleared);
        AppFolder &app = *m_app;
        const QString blender = m_machine + "/Blender Foundation/Blender";
        QVERIFY(writeBytes(blender + "/blender.exe"));
        for (const QString &version : withPlugin)
            QVERIFY(writeBytes(blender + "/" + version + "/scripts/startup/atolvan/tolvan.py"));
        // Creates the start-up folder but no atolvan in it, so the version exists for the search
        // and has nothing to remove.
        for (const QString &version : withoutPlugin)
            QVERIFY(QDir().mkpath(blender + "/" + version + "/scripts/startup"));
        QVERIFY(writeBytes(m_oldSettings, "path=" + blender.toUtf8() + "/blender.exe\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        for (const QString &version : withPlugin) {
            const QString file = blender + "/" + version + "/scripts/startup/atolvan/tolvan.py";
            // The file must be there exactly when its version is not in cleared. For "highest of
            // two", 2.79 gives true != false and 2.80 gives false != true, so both pass.
            QVERIFY2(QFile::exists(file) != cleared.contains(version), qPrintable(file));
        }
    }

    // Names match exactly, case included, at each depth below the old folder. The table's names
    // are planted at the top, a few more in sub-folders, and near misses such as "Tolvan.py" or
    // "tolvan.py.bak" beside them.
    void walkOfTheOldFolder()
    {
        AppFolder &app = *m_app;
        const QString maya = m_machine + "/Autodesk/Maya2020/bin";
        const QString old = maya + "/scripts/Tolvan";
        for (const char *name : oldNames)
            QVERIFY(writeBytes(old + "/" + name));
        const QStringList gone = {"deep/er/still/utils.pyc", "sub/farm.pyc", "sub/farm_old.pyc"};
        const QStringList kept = {
            "Tolvan.py", "TOLVAN.PY", "farm.cdl", "Utils.pyc", "tolvan.py.bak", "notes.txt", // not on the list
            ".hidden/tolvan.py",                                                            // never entered
            "named/logo.jpg/keep.txt",                                                      // a folder's name
        };
        for (const QString &file : gone + kept)
            QVERIFY(writeBytes(old + "/" + file));
        // A linked folder is not followed: what it points to belongs to someone else.
        const QString elsewhere = m_machine + "/elsewhere";
        QVERIFY(writeBytes(elsewhere + "/tolvan.py"));
        QVERIFY(QFile::link(elsewhere, old + "/linked"));
        QVERIFY(writeBytes(m_oldSettings, "path=" + maya.toUtf8() + "/maya.exe\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        QCOMPARE(app.logLines(), QStringList{"Debug: 0"});
        // The whole remaining list is compared, so a listed file that survived fails the test just
        // as a kept file that went. The sort puts kept into the order in which filesBelow returns
        // its paths.
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(filesBelow(old), expected);
        // Folders stay, also the ones that are empty now.
        for (const char *folder : {"deep/er/still", "sub", "named/logo.jpg"})
            QVERIFY2(QFileInfo(old + "/" + folder).isDir(), folder);
        QVERIFY(QFile::exists(elsewhere + "/tolvan.py"));
    }

    // The old folder itself may be a link planted by someone else: its target is never walked.
    void linkedOldFolderIsNotFollowed()
    {
        AppFolder &app = *m_app;
        const QString maya = m_machine + "/Autodesk/Maya2020/bin";
        const QString elsewhere = m_machine + "/elsewhere";
        for (const char *name : {"tolvan.py", "deep/utils.pyc"})
            QVERIFY(writeBytes(elsewhere + "/" + name));
        // QFile::link creates the link but not the folders above it, so scripts has to exist
        // first.
        QVERIFY(QDir().mkpath(maya + "/scripts"));
        QVERIFY(QFile::link(elsewhere, maya + "/scripts/Tolvan"));
        QVERIFY(writeBytes(m_oldSettings, "path=" + maya.toUtf8() + "/maya.exe\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        // Both names are on the list of old files and would go if the walk passed through the
        // link, one at the top and one from a sub-folder.
        QCOMPARE(filesBelow(elsewhere), QStringList({"deep/utils.pyc", "tolvan.py"}));
    }

    // A sub-folder of the old folder swapped with a link to a foreign folder in a loop while the
    // removal walks: each file goes from the folder the walk is in, so nothing foreign goes.
    void subFolderSwappedWithALinkDuringTheWalk()
    {
        AppFolder &app = *m_app;
        const QString maya = m_machine + "/Autodesk/Maya2020/bin";
        const QString old = maya + "/scripts/Tolvan";
        const QString foreign = m_machine + "/foreign";
        QVERIFY(writeBytes(m_oldSettings, "path=" + maya.toUtf8() + "/maya.exe\n"));
        QList<int> foreignDeleted;
        // The outcome depends on timing, so the race is run six times, each from freshly built
        // trees. Both trees hold the same 200 relative names: if the removal deleted by full path,
        // "sub/d7/tolvan.py" would mean the foreign d7/tolvan.py whenever the link stood at "sub".
        for (int run = 0; run < 6; ++run) {
            QDir(old).removeRecursively();
            QDir(foreign).removeRecursively();
            for (int i = 0; i < 200; ++i) {
                const QString name = QString("/d%1/tolvan.py").arg(i);
                QVERIFY(writeBytes(old + "/sub" + name));
                QVERIFY(writeBytes(foreign + name));
            }
            QVERIFY(QFile::link(foreign, old + "/swap"));
            Swapper swapper(old + "/sub", old + "/swap");
            QVERIFY(swapper.isRunning());
            const int status = app.run({"at2uninstall", m_oldSettings});
            // The swapping stops before the status is checked, because a failing QCOMPARE returns
            // at once, and before filesBelow counts, so that the count is taken from trees at
            // rest.
            swapper.stop();
            QCOMPARE(status, 0);
            // Counts the foreign files that went: 197 left would give 3. The runs are gathered and
            // compared together after the loop, so a failure does not cut the later runs short.
            foreignDeleted << 200 - filesBelow(foreign).size();
        }
        QCOMPARE(foreignDeleted, QList<int>({0, 0, 0, 0, 0, 0}));
    }

    void xsiSubFoldersLeftAlone()
    {
        // XSI's Plugins folder is shared with other vendors, whose generic names are on the list.
        AppFolder &app = *m_app;
        const QString bin = m_machine + "/Softimage/XSI_7.5/Application/bin";
        const QString plugins = bin + "/Plugins";
        const QStringList gone = {"tolvan.py", "__init__.py", "logo.jpg", "farm.pyc"};
        const QStringList kept = {"readme.txt", "OtherVendor/__init__.py", "OtherVendor/utils.pyc",
                                  "OtherVendor/deep/logo.jpg", "tolvan/tolvan.py"};
        // Unlike the other old folders, this one is cleared at its top level only. Listed names
        // directly in Plugins go, while the same names one folder down stay, even in a folder
        // called "tolvan".
        for (const QString &file : gone + kept)
            QVERIFY(writeBytes(plugins + "/" + file));
        QVERIFY(writeBytes(m_oldSettings, "path=" + bin.toUtf8() + "/XSI.exe\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(filesBelow(plugins), expected);
    }

    void undeletableFileIsReported()
    {
        AppFolder &app = *m_app;
        const QString old = m_machine + "/Autodesk/Maya2020/bin/scripts/Tolvan";
        const QString stuck = old + "/b/farm.pyc";
        for (const char *name : {"a/utils.pyc", "b/farm.pyc", "c/validator.pyc", "tolvan.py"})
            QVERIFY(writeBytes(old + "/" + name));
        ImmutableFiles locked;
        // On Unix, deleting a file depends on the rights of its folder, so making the file
        // read-only would not stop the removal. The immutable flag does, but it cannot be set
        // everywhere; where it fails, the test is skipped.
        if (!locked.add(stuck))
            QSKIP(immutableUnavailable);
        QVERIFY(writeBytes(m_oldSettings, "path=" + m_machine.toUtf8() + "/Autodesk/Maya2020/bin/maya.exe\n"));

        const int status = app.run({"at2uninstall", m_oldSettings});
        QVERIFY2(status > 0, qPrintable(QString::number(status)));
        // One failure does not end the walk: the files in a and c and the one at the top are gone,
        // and only the locked one remains.
        QCOMPARE(filesBelow(old), QStringList{"b/farm.pyc"});
        // The test asks for no particular status above 0, but the log must carry the same number
        // that the process returned.
        QCOMPARE(app.logLines(), QStringList{"Debug: " + QString::number(status)});
        QCOMPARE(app.readFile("pluginError.txt"), QByteArray("Removal of old plugins failed, please remove manually.\n"));
    }

    void clientSettingsNeverRead()
    {
        // The client's own settings name an installed plug-in; the legacy mode leaves it alone.
        AppFolder &app = *m_app;
        const QString installed = m_machine + "/maya/2024/scripts/tolvan";
        // All three files get the same content, which matters for uninstall.ini: as a journal it
        // lists the installed tolvan.py. An ordinary uninstall working from the client's settings
        // would therefore have something to delete here.
        for (const char *name : {"uninstall.ini", "manager.cfg", "tolvan.py"})
            QVERIFY(writeBytes(installed + "/" + name, installed.toUtf8() + "/tolvan.py\n"));
        app.writeSettings(SettingsBuilder().version("versionMaya", "1").pluginPath("maya", m_machine + "/maya/2024"));
        const QString old = m_machine + "/Autodesk/Maya2020/bin/scripts/Tolvan";
        QVERIFY(writeBytes(old + "/tolvan.py"));
        QVERIFY(writeBytes(m_oldSettings, "path=" + m_machine.toUtf8() + "/Autodesk/Maya2020/bin/maya.exe\n"));

        QCOMPARE(app.run({"at2uninstall", m_oldSettings}), 0);
        QCOMPARE(app.logLines(), QStringList{"Debug: 0"});
        QVERIFY(!QFile::exists(old + "/tolvan.py"));
        QCOMPARE(filesBelow(installed), QStringList({"manager.cfg", "tolvan.py", "uninstall.ini"}));
        // No version file may appear in the client's own folder after a run in this mode.
        QVERIFY(!QFile::exists(app.filePath("version.txt")));

        // A settings file that is not there removes nothing and succeeds.
        QVERIFY(writeBytes(old + "/tolvan.py"));
        QCOMPARE(app.run({"at2uninstall", m_app->filePath("no such file.ini")}), 0);
        QCOMPARE(app.logLines(), QStringList{"Debug: 0"});
        QVERIFY(QFile::exists(old + "/tolvan.py"));
    }

    void findOldPluginFoldersInLineOrder()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString maya = dir.path() + "/Maya/bin";
        const QString modo = dir.path() + "/Modo";
        QVERIFY(QDir().mkpath(maya + "/scripts/Tolvan"));
        QVERIFY(QDir().mkpath(modo + "/tolvan"));
        const QString settings = dir.filePath("old.ini");
        // Five lines, three results: the Cinema 4D folder does not exist and Houdini matches no
        // keyword, so both drop out. The others keep the order of their lines, and Modo, named
        // twice, is returned twice. Removing duplicates or sorting would change this result.
        QVERIFY(writeBytes(settings, "[paths]\npath=" + modo.toUtf8() + "/modo.exe\n"
                                    "path=" + dir.path().toUtf8() + "/Cinema 4D/c4d.exe\n"  // old folder missing
                                    "path=" + dir.path().toUtf8() + "/Houdini/houdini.exe\n" // no keyword
                                    "path=" + maya.toUtf8() + "/maya.exe\n"
                                    "path=" + modo.toUtf8() + "/modo.exe\n"));
        QCOMPARE(deploy::findOldPluginFolders(settings), QStringList({modo + "/tolvan", maya + "/scripts/Tolvan", modo + "/tolvan"}));
        QCOMPARE(deploy::findOldPluginFolders(dir.filePath("missing.ini")), QStringList());
    }

    // For most applications the folder follows from the path alone, so these rows name paths that
    // need not exist. Blender is different: its version folder has to be found on disk, and
    // without one the result is empty. Dropping folders that do not exist is left to
    // findOldPluginFolders.
    void oldPluginFolderOfAPath_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("folder");
        QTest::newRow("maya") << "/A/Maya2020/bin/maya.exe" << "/A/Maya2020/bin/scripts/Tolvan";
        QTest::newRow("3ds") << "/A/3ds Max/3dsmax.exe" << "/A/3ds Max/scripts/startup/tolvan";
        QTest::newRow("xsi") << "/A/XSI/bin/XSI.exe" << "/A/XSI/bin/Plugins";
        QTest::newRow("no keyword") << "/A/Houdini/houdini.exe" << "";
        QTest::newRow("blender without version folders") << "/nonexistent/Blender/blender.exe" << "";
    }
    void oldPluginFolderOfAPath()
    {
        QFETCH(QString, application);
        QFETCH(QString, folder);
        QCOMPARE(deploy::oldPluginFolder(application), folder);
    }

private:
    // Owned through a pointer because init() replaces the whole folder for each row. The two paths
    // below belong to the folder held here and are set only once its name is settled.
    QScopedPointer<AppFolder> m_app;
    QString m_machine;
    QString m_oldSettings;
};

// Provides a QCoreApplication without a graphical one, so the test also runs where there is no
// display.
QTEST_GUILESS_MAIN(tst_OldPlugins)
#include "tst_oldplugins.moc"
