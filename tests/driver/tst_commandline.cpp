/*
 * Calls the installer's two command-line parsers directly, without starting the program.
 * parseCommandLine turns the argument list into a run mode and one argument string;
 * splitPluginLabel turns a plug-in label, such as the one a single uninstall receives, into a
 * keyword and an application folder. Each test function runs once for each row of its _data
 * companion, so a new case is a new row.
 */
#include "installer/driver/commandline.h"

#include <QtTest>

// addColumn and QFETCH carry values through QVariant, which needs the enum registered as a
// metatype.
Q_DECLARE_METATYPE(driver::RunMode)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void runModes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<driver::RunMode>("mode");
        QTest::addColumn<QString>("argument");
        QTest::newRow("nothing") << QStringList() << driver::RunMode::Install << "";
        QTest::newRow("unknown word") << QStringList{"install"} << driver::RunMode::Install << "";
        QTest::newRow("onlyWriteConfig") << QStringList{"onlyWriteConfig"} << driver::RunMode::ConfigRefresh << "";
        QTest::newRow("uninstallAllPlugins") << QStringList{"uninstallAllPlugins"} << driver::RunMode::UninstallAll << "";
        QTest::newRow("reinstall") << QStringList{"reinstall"} << driver::RunMode::ForcedReinstall << "";
        QTest::newRow("quoted reinstall") << QStringList{"\"reinstall\""} << driver::RunMode::ForcedReinstall << "";
        QTest::newRow("reinstall x y") << QStringList{"reinstall", "x", "y"} << driver::RunMode::ForcedReinstall << "";
        // Words match by exact case; one that does not match falls back to a plain install.
        QTest::newRow("Reinstall") << QStringList{"Reinstall"} << driver::RunMode::Install << "";
        // Quotes come off only as a pair, so a lone opening quote leaves an unknown word.
        QTest::newRow("half-quoted reinstall") << QStringList{"\"reinstall"} << driver::RunMode::Install << "";
        QTest::newRow("uninstallPlugin label")
            << QStringList{"uninstallPlugin", "Maya (maya) /m"} << driver::RunMode::SingleUninstall << "Maya (maya) /m";
        // The first word decides. What follows it is taken as the label even when it is itself a
        // run-mode word.
        QTest::newRow("uninstallPlugin onlyWriteConfig")
            << QStringList{"uninstallPlugin", "onlyWriteConfig"} << driver::RunMode::SingleUninstall << "onlyWriteConfig";
        // Without its second word this mode is not entered, and the argument stays empty.
        QTest::newRow("lone uninstallPlugin") << QStringList{"uninstallPlugin"} << driver::RunMode::Install << "";
        QTest::newRow("at2uninstall file") << QStringList{"at2uninstall", "/old.ini", "z"} << driver::RunMode::LegacyRemoval << "/old.ini";
        QTest::newRow("lone at2uninstall") << QStringList{"at2uninstall"} << driver::RunMode::Install << "";
        QTest::newRow("word second") << QStringList{"x", "onlyWriteConfig"} << driver::RunMode::Install << "";
    }
    void runModes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(driver::RunMode, mode);
        QFETCH(QString, argument);
        const driver::CommandLine commandLine = driver::parseCommandLine(arguments);
        QCOMPARE(commandLine.mode, mode);
        QCOMPARE(commandLine.argument, argument);
    }

    void labelSplit_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("folder");
        QTest::newRow("documented form") << "Maya 2022 (maya) C:/Users/user/Documents/maya/2022" << "maya"
                                         << "C:/Users/user/Documents/maya/2022";
        QTest::newRow("nested parentheses") << "(a(b)c) X:/y" << "a(b)c" << "X:/y";
        // The folder starts two places after the closing parenthesis: in "maya) /m" that is 4 + 2
        // = 6, giving "/m". With no parenthesis the expected "aya" fits an index of -1, since -1 +
        // 2 = 1, while the whole label serves as keyword.
        QTest::newRow("no parentheses") << "maya" << "maya" << "aya";
        QTest::newRow("run-mode word") << "onlyWriteConfig" << "onlyWriteConfig" << "nlyWriteConfig";
        QTest::newRow("close without open") << "maya) /m" << "maya" << "/m";
        QTest::newRow("nothing after close") << "3ds Max (3dsmax)" << "3dsmax" << "";
        QTest::newRow("blank in folder") << "Cinema (c4d) C:/Program Files/C4D" << "c4d" << "C:/Program Files/C4D";
        QTest::newRow("empty") << "" << "" << "";
    }
    void labelSplit()
    {
        QFETCH(QString, label);
        const driver::PluginLabel split = driver::splitPluginLabel(label);
        // QTEST looks up the expected value in the named column of the current row, so it needs no
        // QFETCH.
        QTEST(split.keyword, "keyword");
        QTEST(split.applicationFolder, "folder");
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
