// A CPU-type program that never ends costs the install its 30-second wait and nothing else.
// Apart from the other install tests, so that the wait runs beside them.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/settingsbuilder.h"

#include <QtTest>

class tst_CpuTypeTimeout : public QObject
{
    Q_OBJECT

private slots:
    void hangingProgramLeavesTheLineEmpty()
    {
        AppFolder app;
        QVERIFY2(app.isValid(), qPrintable(app.errorString()));
        const QString machine = app.filePath("machine");
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(SettingsBuilder().pluginPath("clarisse", machine + "/c"));
        QVERIFY(app.writeCpuType("exec sleep 120"));
        QCOMPARE(app.run(), 0);
        const QList<QByteArray> lines = readBytes(machine + "/c/tolvan/manager.cfg").split('\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(4), QByteArray());
        QVERIFY(app.logLines().filter("Warning").isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_CpuTypeTimeout)
#include "tst_cputypetimeout.moc"
