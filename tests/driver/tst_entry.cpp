// The built pluginsetup in a temporary application folder: run modes, log, settings.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QtTest>

namespace {

// Splits a deployed manager.cfg into lines that tests address by position. Empty lines are kept,
// so a blank user name still occupies index 0 and the later indexes do not shift.
QStringList configLines(const AppFolder &app, const QString &relativeDest)
{
    return QString::fromUtf8(app.readFile(relativeDest + "/manager.cfg")).split('\n');
}

} // namespace

// Each test function builds its own AppFolder, so settings, logs and deployed files do not pass
// from one to the next. The usual order is to write settings and payload, run the program, then
// read the log and the files it left.
class tst_Entry : public QObject
{
    Q_OBJECT

private slots:
    void emptySettingsRunsTheInstallPhaseAlone()
    {
        // No settings.ini is written here, so the run has to cope with a missing file.
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QCOMPARE(app.run(), 0);
        // The whole log is compared in order, so a debug line added anywhere on this path must be
        // added here too. The last entry is the run's exit status.
        QCOMPARE(app.logLines(), QStringList({"Debug: settings loaded",
                                              "Debug: settings file missing: " + debugQuoted(app.filePath("settings.ini")),
                                              "Debug: no applications configured: the pluginpaths array is empty",
                                              "Debug: !!!settings local:  QVariant(Invalid)", "Debug: version:  28",
                                              "Debug: 0"}));
        // The exact bytes matter: there is no line feed after the version.
        QCOMPARE(app.readFile("version.txt"), QByteArray("2.3.10"));
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
    }

    // Files of the same two names are planted in two places. Those in the application folder are
    // leftovers the run must replace or remove; those in the working directory belong to someone
    // else and must survive unchanged.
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

        // The second argument is the working directory of the run, kept apart from the application
        // folder.
        QCOMPARE(app.run({}, elsewhere.path()), 0);
        const QStringList lines = app.logLines();
        // Had the old log been appended to, its "an earlier run" line would come first.
        QCOMPARE(lines.first(), QString("Debug: settings loaded"));
        QVERIFY(lines.contains("Debug: applicationName \"a%1b\""));
        QVERIFY(lines.contains("Debug: nothing to copy for  \"a%1b\""));
        // This run has no failure to report, so the old error file must go even though no new one
        // takes its place.
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        for (const char *name : {"plugin.log", "pluginError.txt"}) {
            QFile stranger(elsewhere.filePath(name));
            QVERIFY(stranger.open(QIODevice::ReadOnly));
            QCOMPARE(stranger.readAll(), QByteArray("not ours\n"));
        }
    }

    // The log opens with when and what ran: local time with its offset, the mode as the
    // command line names it, the client version and the application folder.
    void modeWords_data()
    {
        // An empty modeLine means that the mode adds no line of its own before "settings loaded".
        // The last column is the word in the opening line, which is "install" whenever the
        // arguments fall back to the default.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("modeLine");
        QTest::addColumn<bool>("installs");
        QTest::addColumn<QString>("mode");
        QTest::newRow("reinstall x y") << QStringList{"reinstall", "x", "y"} << "forceReinstall" << true << "reinstall";
        QTest::newRow("quoted reinstall") << QStringList{"\"reinstall\""} << "forceReinstall" << true << "reinstall";
        QTest::newRow("Reinstall") << QStringList{"Reinstall"} << "" << true << "install";
        QTest::newRow("onlyWriteConfig") << QStringList{"onlyWriteConfig"} << "only write config" << true
                                         << "onlyWriteConfig";
        QTest::newRow("lone uninstallPlugin") << QStringList{"uninstallPlugin"} << "" << true << "install";
        QTest::newRow("lone at2uninstall") << QStringList{"at2uninstall"} << "" << true << "install";
        // The one row that does not install: it still loads the settings, but logs no version line
        // and writes no version.txt.
        QTest::newRow("uninstallAllPlugins") << QStringList{"uninstallAllPlugins"} << "" << false
                                             << "uninstallAllPlugins";
    }
    void modeWords()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, modeLine);
        QFETCH(bool, installs);
        QFETCH(QString, mode);
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        // The logged time is cut to milliseconds, so one millisecond of slack keeps a run stamped
        // at the very edge inside the window.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        QCOMPARE(app.run(arguments), 0);
        // The time and mode groups stop at the first blank, while the folder group takes the rest
        // of the line, so a folder path may contain blanks.
        const QRegularExpressionMatch opening =
            QRegularExpression("^Debug: pluginsetup run at (\\S+) mode: (\\S+) client version: 2\\.3\\.10 "
                               "application folder: (.*)$")
                .match(app.openingLine());
        // On a mismatch the first raw line of plugin.log is printed, since the captures would be
        // empty.
        QVERIFY2(opening.hasMatch(), qPrintable(textLines(app.filePath("plugin.log")).value(0)));
        const QDateTime ranAt = QDateTime::fromString(opening.captured(1), Qt::ISODateWithMs);
        QVERIFY2(ranAt >= before && ranAt <= QDateTime::currentDateTime(), qPrintable(opening.captured(1)));
        // Checked apart from the parsing: a time without an offset would be read as local time and
        // pass the window test above.
        QVERIFY2(QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$").match(opening.captured(1)).hasMatch(),
                 qPrintable(opening.captured(1)));
        QCOMPARE(opening.captured(2), mode);
        QCOMPARE(opening.captured(3), debugQuoted(app.path()));
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.first(), modeLine.isEmpty() ? QString("settings loaded") : modeLine);
        // The two blanks are part of the logged text. One flag covers both this line and
        // version.txt, because a run that installs must leave both.
        QCOMPARE(lines.contains("version:  28"), installs);
        QCOMPARE(QFile::exists(app.filePath("version.txt")), installs);
    }

    // What a run could not use of its settings is said after "settings loaded".
    void settingsProblemsAreSaid_data()
    {
        // The fixture name selects what the test function puts in place of settings.ini. The
        // expected lines hold a placeholder because the temporary folder's path is known only once
        // the test runs.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expected"); // %1: the settings file, quoted
        QTest::newRow("missing") << "missing"
                                 << QStringList{"settings file missing: %1",
                                                "no applications configured: the pluginpaths array is empty"};
        QTest::newRow("folder in its place")
            << "folder"
            << QStringList{"cannot read settings file %1 not a regular file",
                           "no applications configured: the pluginpaths array is empty"};
        QTest::newRow("not INI") << "not INI"
                                 << QStringList{"settings file not in INI format: %1",
                                                "no applications configured: the pluginpaths array is empty"};
        QTest::newRow("empty array") << "no array"
                                     << QStringList{"no applications configured: the pluginpaths array is empty"};
        // Catalogue keywords are matched by case. The entry is still read and its name and path
        // logged before it is turned down.
        QTest::newRow("keyword in another case")
            << "Houdini"
            << QStringList{"applicationName \"Houdini\"", "path \"nopath\"",
                           "application keyword not in the catalogue: \"Houdini\""};
    }
    void settingsProblemsAreSaid()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expected);
        AppFolder app;
        QVERIFY(app.isValid());
        // "missing" has no branch, so nothing is created for it.
        if (fixture == "folder")
            QVERIFY(QDir().mkpath(app.filePath("settings.ini")));
        else if (fixture == "not INI")
            app.writeSettings("[pluginpaths\n1\\application=clarisse\n");
        else if (fixture == "no array")
            app.writeSettings(SettingsBuilder().user("artist"));
        else if (fixture == "Houdini")
            app.writeSettings(SettingsBuilder().pluginPath("Houdini", "nopath"));
        QCOMPARE(app.run(), 0);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.first(), QString("settings loaded"));
        // QFETCH made a local copy of the row's list, so it can be edited in place.
        for (QString &line : expected)
            line.replace("%1", debugQuoted(app.filePath("settings.ini")));
        // Only the lines directly after "settings loaded" are compared; what the rest of the run
        // logs is left open.
        QCOMPARE(lines.mid(1, expected.size()), expected);
    }

    // Logging rules the user set for Qt programs in general (the environment, a qtlogging.ini in
    // the user's configuration folder) leave plugin.log as it is: support reads it.
    void userLoggingRulesLeaveTheLogWhole_data()
    {
        // One of the two columns is empty in each row, so each source of rules is tried alone.
        QTest::addColumn<QByteArray>("environmentRules");
        QTest::addColumn<QByteArray>("iniRules");
        QTest::newRow("environment, every debug message off") << QByteArray("*.debug=false") << QByteArray();
        // Semicolons separate the rules within the environment variable.
        QTest::newRow("environment, the default category off")
            << QByteArray("default.debug=false;default.warning=false") << QByteArray();
        QTest::newRow("user's qtlogging.ini") << QByteArray() << QByteArray("[Rules]\n*.debug=false\n");
    }

    void userLoggingRulesLeaveTheLogWhole()
    {
        QFETCH(QByteArray, environmentRules);
        QFETCH(QByteArray, iniRules);
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        app.writeSettings(SettingsBuilder().pluginPath("blender", "nopath"));
        QCOMPARE(app.run(), 0);
        // The reference log comes from a run before either kind of rule is in place.
        const QStringList unruled = app.logLines();
        // Guards the final comparison, which would prove nothing between two nearly empty logs.
        QVERIFY(unruled.size() > 3);

        // The place where Qt looks for the user's own logging rules.
        const QString iniFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                + "/QtProject/qtlogging.ini";
        // Runs on every way out, including the early return of a failed check, so the rules do not
        // reach later tests.
        const auto undo = qScopeGuard([&] {
            qunsetenv("QT_LOGGING_RULES");
            QFile::remove(iniFile);
        });
        // Set in the test's own process, for the started program to inherit.
        if (!environmentRules.isEmpty())
            qputenv("QT_LOGGING_RULES", environmentRules);
        if (!iniRules.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(iniFile).path()));
            // The file object ends with this block, which closes it and writes out its buffer
            // before the program starts.
            QFile ini(iniFile);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QCOMPARE(ini.write(iniRules), qint64(iniRules.size()));
        }
        QCOMPARE(app.run(), 0);
        // Whole logs can be equal only because logLines leaves out the opening line, whose time
        // differs between runs.
        QCOMPARE(app.logLines(), unruled);
    }

    // The label has no parentheses, so it serves whole as keyword and, less its first character,
    // as path. The configured path would show up in the log if settings.ini were consulted, and so
    // would "settings loaded".
    void singleUninstallReadsNoClientSettings()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", "/should/not/be/read"));
        QCOMPARE(app.run({"uninstallPlugin", "onlyWriteConfig"}), 0);
        QCOMPARE(app.debugLines(), QStringList({"applicationName \"onlyWriteConfig\"", "path \"nlyWriteConfig\"",
                                                "application keyword not in the catalogue: \"onlyWriteConfig\"",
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
        // A default-constructed QByteArray is null, which the test function tells apart from an
        // empty value.
        const QByteArray absent;
        QTest::newRow("loggedOut absent") << absent << absent << "Zoë Artist" << "1";
        QTest::newRow("loggedOut false") << QByteArray("false") << absent << "Zoë Artist" << "1";
        QTest::newRow("loggedOut 0") << QByteArray("0") << absent << "Zoë Artist" << "1";
        // Being logged out blanks the user line, although the settings still name a user.
        QTest::newRow("loggedOut true") << QByteArray("true") << absent << "" << "1";
        QTest::newRow("copyTexFiles false") << absent << QByteArray("false") << "Zoë Artist" << "0";
        // Any word but a recognised false value counts as true: "false" and "0" switch the copying
        // off, "yes" leaves it on, and so does a missing key.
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
        // The non-ASCII names also check that text survives from settings.ini to manager.cfg as
        // UTF-8.
        settings.user("Zoë Artist").projectsFolder("/p/é").pluginPath("clarisse", app.filePath("clarisse"));
        if (!loggedOut.isNull())
            settings.loggedOut(loggedOut);
        if (!copyTexFiles.isNull())
            settings.copyTexFiles(copyTexFiles);
        app.writeSettings(settings);
        QCOMPARE(app.run(), 0);
        const QStringList lines = configLines(app, "clarisse/tolvan");
        // Checked before the indexed reads below, because at() must not be given an index past the
        // end.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), userLine);
        QCOMPARE(lines.at(1), QString("/p/é"));
        // The last of the seven lines holds the texture choice as "1" or "0".
        QCOMPARE(lines.at(6), textureLine);
    }

    // The element is complete, but a settings array is as long as its size key says, and a missing
    // key reads as 0. Nothing is therefore visited, and the application's folder is not created.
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

    // The same application and folder are listed first and third, with another application between
    // them. Entries must be neither merged nor reordered.
    void duplicateElementsAreProcessedTwiceInOrder()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        QVERIFY(app.copySamplePayload({"clarisse", "modo"}));
        const QString clarisse = app.filePath("c");
        // The version must equal what the first visit leaves in version.txt, or the third visit
        // would copy again.
        app.writeSettings(SettingsBuilder()
                              .version("versionClarisse", "2")
                              .pluginPath("clarisse", clarisse)
                              .pluginPath("modo", app.filePath("m"))
                              .pluginPath("clarisse", clarisse));
        QCOMPARE(app.run(), 0);
        // Each visit logs one of these two lines, depending on whether it deploys or finds the
        // plug-in current, so the filtered list gives the visits in order.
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
