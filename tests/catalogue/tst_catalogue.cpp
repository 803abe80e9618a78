/*
 * Checks which plug-in targets the catalogue gives for an application keyword and folder: where
 * the files come from, where they go and which version they carry. Most tests pass in one
 * QSettings, filled from shippedVersions() before the first test and only read afterwards, so they
 * do not depend on each other's order. The last test runs a copied probe program instead and
 * parses the targets it prints, because the lookup without settings depends on where the running
 * program lies.
 */
#include "installer/catalogue/catalogue.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QtTest>

#include <memory>

class tst_Catalogue : public QObject
{
    Q_OBJECT

    // The payload root the catalogue derives from the running program's folder.
    QString root() const { return QCoreApplication::applicationDirPath() + "/plugins/"; }

private slots:
    // When a check fails here, Qt Test skips the test functions, so none of them dereferences an
    // unset m_versions.
    void initTestCase()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QVERIFY2(m_folder.isValid(), qPrintable(m_folder.errorString()));
        const QString settingsPath = m_folder.path() + "/settings.ini";
        QVERIFY(writeBytes(settingsPath, shippedVersions()));
        m_versions = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
        // Set before the first value is read, because QSettings decodes values with the codec in
        // force at that time.
        m_versions->setIniCodec("UTF-8");
        // QSettings does not count a missing file as an error, which is why the write above has
        // its own check; this one catches a file that cannot be opened or parsed.
        QCOMPARE(m_versions->status(), QSettings::NoError);
    }

    void singleRowKeywords_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("subFolder");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("version");
        // Each numeric version from here on occurs once, so a keyword that reads another
        // application's key fails its row.
        QTest::newRow("c4d") << "c4d" << "/plugins/tolvan" << "Cinema4D" << 1;
        QTest::newRow("c4d14") << "c4d14" << "/plugins/tolvan" << "Cinema4D14" << 2;
        QTest::newRow("c4d21") << "c4d21" << "/plugins/tolvan" << "Cinema4D21" << 3;
        QTest::newRow("blender") << "blender" << "/scripts/startup/atolvan" << "Blender" << 4;
        QTest::newRow("blender28") << "blender28" << "/scripts/startup/atolvan" << "Blender28" << 5;
        QTest::newRow("blender30") << "blender30" << "/scripts/startup/atolvan" << "Blender30" << 6;
        QTest::newRow("xsi") << "xsi" << "/Application/Plugins/tolvan" << "xsi" << 7;
        QTest::newRow("lightwave") << "lightwave" << "/Plugins/tolvan" << "lightwave" << 8;
        QTest::newRow("maya") << "maya" << "/scripts/tolvan" << "maya_ML3/maya" << 9;
        QTest::newRow("modo") << "modo" << "/Scripts/tolvan" << "modo" << 10;
        QTest::newRow("rhino") << "rhino" << "/Plug-ins/Tolvan" << "rhino" << 11;
        QTest::newRow("revit") << "revit" << "/Plugins/tolvan" << "revit" << 12;
        QTest::newRow("houdini") << "houdini" << "/Plugins/tolvan" << "houdini" << 13;
        QTest::newRow("sketchup") << "sketchup" << "" << "sketchup" << 14;
        // The text "not-a-number" must come out as 0, the same version a missing key gives.
        QTest::newRow("clarisse, version not a number") << "clarisse" << "/tolvan" << "clarisse" << 0;
    }
    void singleRowKeywords()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, subFolder);
        QFETCH(QString, source);
        QFETCH(int, version);
        const PluginTargetList targets = catalogue::pluginTargets(keyword, "/apps/x", *m_versions);
        // QCOMPARE leaves the function on a mismatch, so at(0) below is not reached with an empty
        // list.
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).application, keyword);
        QCOMPARE(targets.at(0).path, QString("/apps/x"));
        QCOMPARE(targets.at(0).subFolder, subFolder);
        QCOMPARE(targets.at(0).sourceFolder, root() + source);
        QCOMPARE(targets.at(0).version, version);
    }

    void maxHasOneTargetPerLanguage()
    {
        // The year in this path must not affect the source folder: it stays "3ds", while a year in
        // a Maya path can select another one.
        const PluginTargetList targets = catalogue::pluginTargets("3dsmax", "C:/3ds Max 2024", *m_versions);
        QStringList subFolders;
        for (const PluginTarget &target : targets) {
            subFolders << target.subFolder;
            QCOMPARE(target.sourceFolder, root() + "3ds");
            QCOMPARE(target.version, 31);
            QCOMPARE(target.application, QString("3dsmax"));
        }
        // Comparing the whole list checks the number and order of the targets too, and fails if
        // the loop above had nothing to check.
        QCOMPARE(subFolders, QStringList({"/CHS/scripts/startup/tolvan", "/DEU/scripts/startup/tolvan",
                                          "/ENU/scripts/startup/tolvan", "/FRA/scripts/startup/tolvan",
                                          "/JPN/scripts/startup/tolvan", "/KOR/scripts/startup/tolvan"}));
    }

    void mayaYear_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source");
        QTest::newRow("2024") << "C:/Users/a/Documents/maya/2024" << "maya_ML3/maya2024";
        QTest::newRow("2019 is not listed") << "C:/Users/a/Documents/maya/2019" << "maya_ML3/maya";
        QTest::newRow("no year") << "C:/Users/a/Documents/maya" << "maya_ML3/maya";
        // The year is looked for in the whole path, user name included: 2026 from "anna2026" beats
        // the 2023 of the last folder.
        QTest::newRow("highest listed wins") << "C:/Users/anna2026/Documents/maya/2023" << "maya_ML3/maya2026";
        QTest::newRow("order in path is irrelevant") << "C:/maya/2026/x2023" << "maya_ML3/maya2026";
        // The digits need not stand alone: "120305" contains 2030 from its second digit on.
        QTest::newRow("inside a longer number") << "C:/maya/120305" << "maya_ML3/maya2030";
        QTest::newRow("2031 is not listed") << "C:/maya/2031" << "maya_ML3/maya";
    }
    void mayaYear()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        const PluginTargetList targets = catalogue::pluginTargets("maya", path, *m_versions);
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).sourceFolder, root() + source);
        QCOMPARE(targets.at(0).subFolder, QString("/scripts/tolvan"));
        // The year changes only the source folder; the version comes from the one versionMaya key,
        // whatever the year.
        QCOMPARE(targets.at(0).version, 9);
    }

    void unknownKeywords_data()
    {
        QTest::addColumn<QString>("keyword");
        // Keywords match exactly: neither case nor surrounding blanks are evened out.
        QTest::newRow("capital M") << "Maya";
        QTest::newRow("capitals") << "C4D";
        QTest::newRow("leading blank") << " maya";
        QTest::newRow("empty") << "";
        // "3ds" names the payload folder of 3dsmax but is not itself a keyword.
        QTest::newRow("3ds alone") << "3ds";
    }
    void unknownKeywords()
    {
        QFETCH(QString, keyword);
        const PluginTargetList targets = catalogue::pluginTargets(keyword, "/apps/x", *m_versions);
        // An unknown keyword still gives one target, not an empty list, and with no subfolder its
        // destination is the given path itself.
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).subFolder, QString());
        QCOMPARE(targets.at(0).sourceFolder, QString());
        QCOMPARE(targets.at(0).version, catalogue::UnknownApplicationVersion);
        QCOMPARE(targets.at(0).destinationFolder(), QString("/apps/x"));
    }

    void missingVersionKeyGivesZero()
    {
        // Nothing is written through this object, so the file stays absent and each lookup falls
        // back to its default.
        const QSettings none(m_folder.path() + "/no such settings.ini", QSettings::IniFormat);
        QCOMPARE(catalogue::pluginTargets("modo", "/m", none).at(0).version, 0);
        // Index 5 is the last of the six language targets, so this also relies on all six being
        // made without settings.
        QCOMPARE(catalogue::pluginTargets("3dsmax", "/m", none).at(5).version, 0);
    }

    // Without settings of its own the catalogue reads settings.ini beside the running program
    // and finds the payload below that program's folder: a copy of a small program that asks
    // it, in a folder of its own.
    void readsTheSettingsBesideTheProgram_data()
    {
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<int>>("versions");
        // The list holds one version per expected output line, so its size is also the expected
        // number of targets.
        QTest::newRow("modo") << true << "modo" << "modo" << QList<int>{10};
        QTest::newRow("3dsmax") << true << "3dsmax" << "3ds" << QList<int>{31, 31, 31, 31, 31, 31};
        QTest::newRow("modo, no settings.ini") << false << "modo" << "modo" << QList<int>{0};
        QTest::newRow("3dsmax, no settings.ini") << false << "3dsmax" << "3ds" << QList<int>{0, 0, 0, 0, 0, 0};
    }
    void readsTheSettingsBesideTheProgram()
    {
        QFETCH(bool, withSettings);
        QFETCH(QString, keyword);
        QFETCH(QString, source);
        QFETCH(QList<int>, versions);
        QTemporaryDir folder;
        QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
        const QString probe = folder.path() + "/catalogueprobe";
        QFile program(CATALOGUE_PROBE);
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY2(program.copy(probe), qPrintable(program.errorString()));
        if (withSettings)
            QVERIFY(writeBytes(folder.path() + "/settings.ini", shippedVersions()));

        // Declared after folder and so destroyed before it: if a check returns early, a probe
        // still running is killed before its folder is removed.
        QProcess process;
        process.start(probe, {keyword, "/apps/x"});
        // Also false when the probe could not be started at all, with the reason in errorString().
        QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
        // Checked before the exit code, which means nothing after a crash; the probe itself
        // returns 1 when it does not get exactly two arguments.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Each line ends in a newline, so the empty piece after the last one has to be dropped for
        // the count to match.
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), versions.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines.at(i).split('|');
            QCOMPARE(fields.size(), 3);
            // The payload folder is expected below the copy's folder even without settings.ini;
            // only the versions fall to 0 then.
            QCOMPARE(fields.at(1), folder.path() + "/plugins/" + source);
            QCOMPARE(fields.at(2).toInt(), versions.at(i));
        }
    }

private:
    // The shipped versions as the client's settings.ini lists them; Clarisse's is not a number.
    static QByteArray shippedVersions()
    {
        // These values are repeated as the expected numbers in the test rows, so change both
        // together; version3ds is the one all six 3dsmax targets share.
        return SettingsBuilder()
            .version("version3ds", "31").version("versionCinema4d", "1").version("versionCinema4d14", "2")
            .version("versionCinema4d21", "3").version("versionBlender", "4").version("versionBlender28", "5")
            .version("versionBlender30", "6").version("versionXSI", "7").version("versionLightwave", "8")
            .version("versionMaya", "9").version("versionModo", "10").version("versionRhino", "11")
            .version("versionRevit", "12").version("versionHoudini", "13").version("versionSketchup", "14")
            .version("versionClarisse", "not-a-number");
    }

    // Declared before m_versions and so destroyed after it: the settings object is gone before its
    // file is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_versions;
};

// Creates a QCoreApplication before the tests run, which applicationDirPath() in root() needs,
// without requiring a display.
QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
