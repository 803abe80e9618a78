// The built pluginsetup in a temporary application folder: run modes, log, settings.

#include "tests/support/appfolder.h"
#include "tests/support/settingsbuilder.h"

#include <QtTest>

namespace {

QStringList configLines(const AppFolder &app, const QString &relativeDest)
{
    return QString::fromUtf8(app.readFile(relativeDest + "/manager.cfg")).split('\n');
}

} // namespace

class tst_Entry : public QObject
{
    Q_OBJECT

private slots:
    void emptySettingsRunsTheInstallPhaseAlone()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QCOMPARE(app.run(), 0);
        QCOMPARE(app.logLines(), QStringList({"Debug: settings loaded", "Debug: !!!settings local:  QVariant(Invalid)",
                                              "Debug: version:  28", "Debug: 0"}));
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
    }

    void logHoldsOnlyThisRunAndSparesTheWorkingDirectory()
    {
        AppFolder app;
        QTemporaryDir elsewhere;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
        QVERIFY(app.writeFile("plugin.log", "Debug: an earlier run\n"));
        QVERIFY(app.writeFile("pluginError.txt", "an earlier failure\n"));
        for (const char *name : {"plugin.log", "pluginError.txt"}) {
            QFile stranger(elsewhere.filePath(name));
            QVERIFY(stranger.open(QIODevice::WriteOnly));
            stranger.write("not ours\n");
        }
        // A "%1" inside a message is not expanded by the handler's own format.
        app.writeSettings(SettingsBuilder().pluginPath("a%1b", "nopath"));

        QCOMPARE(app.run({}, elsewhere.path()), 0);
        const QStringList lines = app.logLines();
        QCOMPARE(lines.first(), QString("Debug: settings loaded"));
        QVERIFY(lines.contains("Debug: applicationName \"a%1b\""));
        QVERIFY(lines.contains("Debug: nothing to copy for  \"a%1b\""));
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        for (const char *name : {"plugin.log", "pluginError.txt"}) {
            QFile stranger(elsewhere.filePath(name));
            QVERIFY(stranger.open(QIODevice::ReadOnly));
            QCOMPARE(stranger.readAll(), QByteArray("not ours\n"));
        }
    }

    void modeWords_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("modeLine");
        QTest::addColumn<bool>("installs");
        QTest::newRow("reinstall x y") << QStringList{"reinstall", "x", "y"} << "forceReinstall" << true;
        QTest::newRow("quoted reinstall") << QStringList{"\"reinstall\""} << "forceReinstall" << true;
        QTest::newRow("Reinstall") << QStringList{"Reinstall"} << "" << true;
        QTest::newRow("onlyWriteConfig") << QStringList{"onlyWriteConfig"} << "only write config" << true;
        QTest::newRow("lone uninstallPlugin") << QStringList{"uninstallPlugin"} << "" << true;
        QTest::newRow("lone at2uninstall") << QStringList{"at2uninstall"} << "" << true;
        QTest::newRow("uninstallAllPlugins") << QStringList{"uninstallAllPlugins"} << "" << false;
    }
    void modeWords()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, modeLine);
        QFETCH(bool, installs);
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QCOMPARE(app.run(arguments), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.first(), modeLine.isEmpty() ? QString("settings loaded") : modeLine);
        QCOMPARE(lines.contains("version:  28"), installs);
        QCOMPARE(QFile::exists(app.filePath("version.txt")), installs);
    }

    void singleUninstallReadsNoClientSettings()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", "/should/not/be/read"));
        QCOMPARE(app.run({"uninstallPlugin", "onlyWriteConfig"}), 0);
        QCOMPARE(app.debugLines(), QStringList({"applicationName \"onlyWriteConfig\"", "path \"nlyWriteConfig\"",
                                                "nothing to uninstall for  \"nlyWriteConfig\""}));
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
    }

    void userAndTextureSettings_data()
    {
        // A null value leaves the key out of settings.ini.
        QTest::addColumn<QByteArray>("loggedOut");
        QTest::addColumn<QByteArray>("copyTexFiles");
        QTest::addColumn<QString>("userLine");
        QTest::addColumn<QString>("textureLine");
        const QByteArray absent;
        QTest::newRow("loggedOut absent") << absent << absent << "Zoë Artist" << "1";
        QTest::newRow("loggedOut false") << QByteArray("false") << absent << "Zoë Artist" << "1";
        QTest::newRow("loggedOut 0") << QByteArray("0") << absent << "Zoë Artist" << "1";
        QTest::newRow("loggedOut true") << QByteArray("true") << absent << "" << "1";
        QTest::newRow("copyTexFiles false") << absent << QByteArray("false") << "Zoë Artist" << "0";
        QTest::newRow("copyTexFiles yes") << absent << QByteArray("yes") << "Zoë Artist" << "1";
        QTest::newRow("copyTexFiles 0") << absent << QByteArray("0") << "Zoë Artist" << "0";
    }
    void userAndTextureSettings()
    {
        QFETCH(QByteArray, loggedOut);
        QFETCH(QByteArray, copyTexFiles);
        QFETCH(QString, userLine);
        QFETCH(QString, textureLine);
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QVERIFY(app.copySamplePayload({"clarisse"}));
        SettingsBuilder settings;
        settings.user("Zoë Artist").projectsFolder("/p/é").pluginPath("clarisse", app.filePath("clarisse"));
        if (!loggedOut.isNull())
            settings.loggedOut(loggedOut);
        if (!copyTexFiles.isNull())
            settings.copyTexFiles(copyTexFiles);
        app.writeSettings(settings);
        QCOMPARE(app.run(), 0);
        const QStringList lines = configLines(app, "clarisse/tolvan");
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), userLine);
        QCOMPARE(lines.at(1), QString("/p/é"));
        QCOMPARE(lines.at(6), textureLine);
    }

    void arrayWithoutSizeIsEmpty()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        // Written by hand: the builder always gives the array its size key.
        app.writeSettings("[pluginpaths]\n1\\application=clarisse\n1\\path=" + app.filePath("c").toUtf8() + "\n");
        QCOMPARE(app.run(), 0);
        QVERIFY(app.debugLines().filter("applicationName").isEmpty());
        QVERIFY(!QFileInfo::exists(app.filePath("c")));
    }

    void duplicateElementsAreProcessedTwiceInOrder()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QVERIFY(app.copySamplePayload({"clarisse", "modo"}));
        const QString clarisse = app.filePath("c");
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .pluginPath("clarisse", clarisse)
                              .pluginPath("modo", app.filePath("m"))
                              .pluginPath("clarisse", clarisse));
        QCOMPARE(app.run(), 0);
        const QStringList visited = app.debugLines().filter(QRegularExpression("^(copyFolder called|version already)"));
        QCOMPARE(visited.size(), 3);
        QVERIFY(visited.at(0).startsWith("copyFolder called: source= \"" + app.filePath("plugins/clarisse")));
        QVERIFY(visited.at(1).startsWith("copyFolder called: source= \"" + app.filePath("plugins/modo")));
        // The second visit finds the first one's version.txt current.
        QCOMPARE(visited.at(2), QString("version already installed:  \"%1/tolvan\"").arg(app.filePath("c")));
    }
};

QTEST_GUILESS_MAIN(tst_Entry)
#include "tst_entry.moc"
