// Unusual and hostile input to the built installer: names in every script and of every length,
// an enormous journal, damaged settings files and a payload full of symbolic links.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char BlenderSubFolder[] = "/scripts/startup/atolvan";

} // namespace

class tst_HostileInput : public QObject
{
    Q_OBJECT

private slots:
    void unusualNames_data();
    void unusualNames();
    void hugeJournal();
    void damagedSettings_data();
    void damagedSettings();
    void linkedPayload();
};

// The name stands in the application folder (so in the destination, the journal's entries and
// manager.cfg) and as a payload file and folder name (source and destination files).
void tst_HostileInput::unusualNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "my  plug in";
    QTest::newRow("accents") << QString::fromUtf8("café Straße");
    QTest::newRow("cjk") << QString::fromUtf8("日本語のフォルダ");
    QTest::newRow("emoji") << QString::fromUtf8("🎬 scenes 🚀");
    QTest::newRow("longer than 260") << QString(40, 'd') + "/" + QString(60, 'e') + "/" + QString(80, 'f') + "/"
            + QString(90, 'g');
}

void tst_HostileInput::unusualNames()
{
    QFETCH(QString, name);
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    const QString leaf = name.section('/', -1);
    QVERIFY(app.writeFile("plugins/Blender/" + leaf + "/" + leaf + ".py", "print(1)\n"));
    QTemporaryDir users;
    const QString appPath = users.path() + "/" + name;
    QVERIFY(QString(appPath + BlenderSubFolder + "/" + leaf + "/" + leaf + ".py").size() > 60);
    app.writeSettings(blenderSettings({appPath}));

    QCOMPARE(app.run(), 0);
    const QString destination = appPath + BlenderSubFolder;
    QVERIFY(QFile::exists(destination + "/" + leaf + "/" + leaf + ".py"));
    QVERIFY(QString::fromUtf8(readBytes(destination + "/uninstall.ini"))
                .contains(destination + "/" + leaf + "/" + leaf + ".py\n"));
    QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
    QCOMPARE(filesBelow(appPath), QStringList());
}

// 100,000 entries, almost all of files long gone: the uninstall walks them all and still
// removes the few that are there.
void tst_HostileInput::hugeJournal()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QTemporaryDir users;
    const QString folder = users.path() + "/blender" + BlenderSubFolder;
    QByteArray journal;
    for (int i = 0; i < 100000; ++i)
        journal += (folder + QString("/gone/file%1.py\n").arg(i)).toUtf8();
    journal += (folder + "/last.py\n").toUtf8();
    QVERIFY(writeBytes(folder + "/uninstall.ini", journal));
    QVERIFY(writeBytes(folder + "/last.py", "x"));
    QVERIFY(writeBytes(folder + "/kept.py", "x"));
    app.writeSettings(blenderSettings({users.path() + "/blender"}));

    QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
    QCOMPARE(filesBelow(folder), QStringList{"kept.py"});
}

// The settings file as editors and broken disks leave it. Whatever is readable is used, the
// rest is ignored, and the file itself is never written.
void tst_HostileInput::damagedSettings_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<bool>("installed");

    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") << QByteArray("\n") << QByteArray() << true;
    QTest::newRow("CR LF") << QByteArray() << QByteArray("\r\n") << QByteArray() << true;
    QTest::newRow("mark and CR LF") << QByteArray("\xef\xbb\xbf") << QByteArray("\r\n") << QByteArray() << true;
    QTest::newRow("garbage after") << QByteArray() << QByteArray("\n")
                                   << QByteArray("\x00\xff\xfe[\x01=\x80\x80\n=\n[[]]\n\\\\\n", 19) << true;
    QTest::newRow("garbage before") << QByteArray("\xc3\x28\x00\xff\n[plug\x00", 11) << QByteArray("\n")
                                    << QByteArray() << true;
    QTest::newRow("cut in the array") << QByteArray() << QByteArray("\n") << QByteArray() << false;
}

void tst_HostileInput::damagedSettings()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, suffix);
    QFETCH(bool, installed);

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir users;
    QByteArray ini = blenderSettings({users.path() + "/blender"}).bytes().replace("\n", lineEnd);
    if (!installed)
        ini.truncate(ini.indexOf("1\\path"));
    ini = prefix + ini + suffix;
    app.writeSettings(ini);

    QCOMPARE(app.run(), 0);
    QCOMPARE(QFile::exists(users.path() + "/blender" + BlenderSubFolder + "/version.txt"), installed);
    QCOMPARE(app.readFile("settings.ini"), ini);
}

// Links in the payload: to a file (copied as a file), to a folder outside the payload and in a
// loop (both skipped and logged). The run ends, and nothing from outside the payload arrives.
void tst_HostileInput::linkedPayload()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"Blender"}));
    QTemporaryDir outside;
    QVERIFY(writeBytes(outside.path() + "/secret/private.key", "not for the plug-in"));
    const QString payload = app.filePath("plugins/Blender");
    QVERIFY(QFile::link(outside.path() + "/secret", payload + "/outside"));
    QVERIFY(QFile::link(payload, payload + "/loop"));
    QVERIFY(QFile::link(payload + "/__init__.py", payload + "/alias.py"));
    QTemporaryDir users;
    app.writeSettings(blenderSettings({users.path() + "/blender"}));

    QCOMPARE(app.run(), 0);
    const QString destination = users.path() + "/blender" + BlenderSubFolder;
    QCOMPARE(filesBelow(destination), QStringList({"__init__.py", "alias.py", "manager.cfg", "tolvan_ui.py",
                                                    "uninstall.ini", "version.txt"}));
    const QStringList log = app.debugLines();
    QVERIFY(log.contains("skipping linked folder: \"" + payload + "/outside\""));
    QVERIFY(log.contains("skipping linked folder: \"" + payload + "/loop\""));
}

QTEST_GUILESS_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
