#include "client/clientfolder.h"

#include <QCoreApplication>
#include <QtTest>

// The installer logs, locks its folder and reads its payload before it builds its application
// object, and Skiff's PluginStarter reads the settings through the same function: the folder
// must be the program's own at every point of a run, never the root folder for want of Qt.
class tst_ClientFolder : public QObject
{
    Q_OBJECT

private slots:
    void sameFolderBeforeAndAfterTheApplicationObject()
    {
        QVERIFY(!QCoreApplication::instance());
        const QString folderBefore = client::applicationFolder();
        const QString settingsBefore = client::settingsFilePath();

        int argc = 1;
        char name[] = "tst_clientfolder";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QCOMPARE(folderBefore, QCoreApplication::applicationDirPath());
        QCOMPARE(settingsBefore, QCoreApplication::applicationDirPath() + "/settings.ini");
        QCOMPARE(client::settingsFilePath(), settingsBefore);
    }
};

QTEST_APPLESS_MAIN(tst_ClientFolder)
#include "tst_clientfolder.moc"
