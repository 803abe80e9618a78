#include "installer/catalogue/catalogue.h"

#include <QtTest>

// The catalogue reads settings.ini beside the running program, so the test writes one there.
class tst_Catalogue : public QObject
{
    Q_OBJECT

    QString settingsPath() const { return QCoreApplication::applicationDirPath() + "/settings.ini"; }
    QString root() const { return QCoreApplication::applicationDirPath() + "/plugins/"; }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[plugins]\nversion3ds=31\nversionCinema4d=1\nversionCinema4d14=2\nversionCinema4d21=3\n"
                   "versionBlender=4\nversionBlender28=5\nversionBlender30=6\nversionXSI=7\nversionLightwave=8\n"
                   "versionMaya=9\nversionModo=10\nversionRhino=11\nversionRevit=12\nversionHoudini=13\n"
                   "versionSketchup=14\nversionClarisse=not-a-number\n");
    }
    void cleanupTestCase() { QFile::remove(settingsPath()); }

    void singleRowKeywords_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("subFolder");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("version");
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
        QTest::newRow("clarisse, version not a number") << "clarisse" << "/tolvan" << "clarisse" << 0;
    }
    void singleRowKeywords()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, subFolder);
        QFETCH(QString, source);
        QFETCH(int, version);
        const PluginTargetList targets = catalogue::pluginTargets(keyword, "/apps/x");
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).application, keyword);
        QCOMPARE(targets.at(0).path, QString("/apps/x"));
        QCOMPARE(targets.at(0).subFolder, subFolder);
        QCOMPARE(targets.at(0).sourceFolder, root() + source);
        QCOMPARE(targets.at(0).version, version);
    }

    void maxHasOneTargetPerLanguage()
    {
        const PluginTargetList targets = catalogue::pluginTargets("3dsmax", "C:/3ds Max 2024");
        QStringList subFolders;
        for (const PluginTarget &target : targets) {
            subFolders << target.subFolder;
            QCOMPARE(target.sourceFolder, root() + "3ds");
            QCOMPARE(target.version, 31);
            QCOMPARE(target.application, QString("3dsmax"));
        }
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
        QTest::newRow("highest listed wins") << "C:/Users/anna2026/Documents/maya/2023" << "maya_ML3/maya2026";
        QTest::newRow("order in path is irrelevant") << "C:/maya/2026/x2023" << "maya_ML3/maya2026";
        QTest::newRow("inside a longer number") << "C:/maya/120305" << "maya_ML3/maya2030";
        QTest::newRow("2031 is not listed") << "C:/maya/2031" << "maya_ML3/maya";
    }
    void mayaYear()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        const PluginTargetList targets = catalogue::pluginTargets("maya", path);
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).sourceFolder, root() + source);
        QCOMPARE(targets.at(0).subFolder, QString("/scripts/tolvan"));
        QCOMPARE(targets.at(0).version, 9);
    }

    void unknownKeywords_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::newRow("capital M") << "Maya";
        QTest::newRow("capitals") << "C4D";
        QTest::newRow("leading blank") << " maya";
        QTest::newRow("empty") << "";
        QTest::newRow("3ds alone") << "3ds";
    }
    void unknownKeywords()
    {
        QFETCH(QString, keyword);
        const PluginTargetList targets = catalogue::pluginTargets(keyword, "/apps/x");
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).subFolder, QString());
        QCOMPARE(targets.at(0).sourceFolder, QString());
        QCOMPARE(targets.at(0).version, catalogue::UnknownApplicationVersion);
        QCOMPARE(targets.at(0).destinationFolder(), QString("/apps/x"));
    }

    void missingVersionKeyGivesZero()
    {
        QFile::rename(settingsPath(), settingsPath() + ".away");
        auto restore = qScopeGuard([&] { QFile::rename(settingsPath() + ".away", settingsPath()); });
        QCOMPARE(catalogue::pluginTargets("modo", "/m").at(0).version, 0);
        QCOMPARE(catalogue::pluginTargets("3dsmax", "/m").at(5).version, 0);
    }
};

QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
