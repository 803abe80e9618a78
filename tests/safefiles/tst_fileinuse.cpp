/*
 * Exercises the recognition, the moving aside and the removal of leftovers, first by direct calls
 * and at the end through two runs of the program in a temporary application folder. The direct
 * tests that touch files build a folder of their own, call one function and then look at both its
 * result and what is left on disk. A file that cannot be removed is imitated with ImmutableFiles,
 * and where that lock is not available the checks that depend on it are skipped.
 */
#include "safefiles/fileinuse.h"

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"

#include <QtTest>

// The portable side of files in use: nothing is ever held here, and the leftovers that a
// deployment on Windows moved aside are recognised by name alone and removed by the next one.
class TestFileInUse : public QObject
{
    Q_OBJECT

private slots:
    void movedAsideName_data();
    void movedAsideName();
    void undeletableFileIsNotInUse();
    void leftoversGoForeignFilesStay();
    void heldLeftoverIsReported();
    void deploymentRemovesLeftoversAndListsHeldOnes();
};

// Qt Test calls movedAsideName once for each row. The accepted rows have a leading dot, the
// original name, a dot, a tag of eight lower-case hexadecimal digits and the suffix at the very
// end; each rejected row breaks that form.
void TestFileInUse::movedAsideName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("movedAside");
    QTest::newRow("moved-aside binary") << ".Tolvan.rhp.0a1b2c3d.tolvan-inuse" << true;
    QTest::newRow("name with blanks") << ".my plug in.dll.ffffffff.tolvan-inuse" << true;
    QTest::newRow("not hidden") << "Tolvan.rhp.0a1b2c3d.tolvan-inuse" << false;
    QTest::newRow("upper-case tag") << ".Tolvan.rhp.0A1B2C3D.tolvan-inuse" << false;
    // Seven digits instead of eight, so the length of the tag counts as well as its characters.
    QTest::newRow("short tag") << ".Tolvan.rhp.0a1b2c3.tolvan-inuse" << false;
    QTest::newRow("no tag") << ".Tolvan.rhp.tolvan-inuse" << false;
    // After the leading dot the original name would be empty, since the next character is already
    // the dot before the tag.
    QTest::newRow("no original name") << "..0a1b2c3d.tolvan-inuse" << false;
    QTest::newRow("suffix not at the end") << ".Tolvan.rhp.0a1b2c3d.tolvan-inuse.txt" << false;
    QTest::newRow("user's hidden file") << ".userprefs" << false;
}

void TestFileInUse::movedAsideName()
{
    QFETCH(QString, name);
    QFETCH(bool, movedAside);
    QCOMPARE(safefiles::isMovedAsideName(name), movedAside);
}

void TestFileInUse::undeletableFileIsNotInUse()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath("Tolvan.rhp");
    QVERIFY(writeBytes(path, "old"));
    // Declared after dir, so it is destroyed first and the file is unlocked before the temporary
    // folder is removed, even when a check returns early.
    ImmutableFiles locked;
    if (!locked.add(path))
        QSKIP(immutableUnavailable);
    const safefiles::InUseResult result = safefiles::moveAsideIfInUse(path);
    // The lock has done its work once the result is stored, so it is given back before the
    // comparisons.
    QVERIFY(locked.release());
    QCOMPARE(result.outcome, safefiles::InUse::NotInUse);
    QVERIFY(result.movedTo.isEmpty());
    QCOMPARE(readBytes(path), QByteArray("old"));
    // Hidden files are listed too, because a moved-aside copy would start with a dot and otherwise
    // go unnoticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Tolvan.rhp"});
}

void TestFileInUse::leftoversGoForeignFilesStay()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QStringList leftovers = {".a.dll.00000000.tolvan-inuse", ".b b.rhp.abcdef01.tolvan-inuse"};
    // Near misses in the same folder, plus a properly named leftover one level down: removal does
    // not descend into sub-folders.
    const QStringList foreign = {".userprefs", "a.dll", "x.0a1b2c3d.tolvan-inuse", ".c.0A1B2C3D.tolvan-inuse",
                                 "sub/.d.dll.00000000.tolvan-inuse"};
    for (const QString &name : leftovers + foreign)
        QVERIFY(writeBytes(dir.filePath(name)));
    // A folder of that name is not a leftover of a file.
    QVERIFY(QDir(dir.path()).mkdir(".e.dll.00000000.tolvan-inuse"));

    QCOMPARE(safefiles::removeMovedAside(dir.path()), QStringList());
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : foreign)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFileInfo(dir.filePath(".e.dll.00000000.tolvan-inuse")).isDir());
    // An empty folder name yields an empty list as well.
    QCOMPARE(safefiles::removeMovedAside(QString()), QStringList());
}

void TestFileInUse::heldLeftoverIsReported()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString held = dir.path() + "/.a.dll.00000000.tolvan-inuse";
    QVERIFY(writeBytes(held));
    QVERIFY(writeBytes(dir.path() + "/.b.dll.00000001.tolvan-inuse"));
    ImmutableFiles locked;
    if (!locked.add(held))
        QSKIP(immutableUnavailable);
    const QStringList kept = safefiles::removeMovedAside(dir.path());
    QVERIFY(locked.release());
    // The held file is reported by its full path, and it does not keep the other leftover from
    // being removed.
    QCOMPARE(kept, QStringList{held});
    QVERIFY(!QFileInfo::exists(dir.path() + "/.b.dll.00000001.tolvan-inuse"));
}

void TestFileInUse::deploymentRemovesLeftoversAndListsHeldOnes()
{
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"houdini"}));
    const SampleApplication &houdini = sampleApplication("houdini");
    const QString machine = app.filePath("machine");
    app.writeSettings(sampleSettings(machine, {houdini}));
    // The first run installs the payload, so the leftovers are then planted in a folder that a
    // deployment has already filled.
    QCOMPARE(app.run(), 0);

    // houdini's payload has a sub-folder: each level removes its own leftovers.
    const QString dest = machine + "/" + houdini.folder + houdini.subFolder;
    const QString gone = dest + "/.tolvan_submit.py.12345678.tolvan-inuse";
    const QString goneBelow = dest + "/toolbar/.tolvan.shelf.87654321.tolvan-inuse";
    const QString held = dest + "/.tolvan_submit.py.0000beef.tolvan-inuse";
    const QString foreign = dest + "/.tolvan_submit.py.backup";
    for (const QString &path : {gone, goneBelow, held, foreign})
        QVERIFY(writeBytes(path));
    ImmutableFiles locked;
    // A failed lock does not end the test here: the checks on the other files still run, and the
    // skip comes after them.
    const bool immutable = locked.add(held);

    QCOMPARE(app.run({"reinstall"}), 0);
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!QFileInfo::exists(goneBelow));
    QVERIFY(QFileInfo::exists(foreign));
    const QStringList journal = textLines(dest + "/uninstall.ini");
    QVERIFY(!journal.contains(gone));
    QVERIFY(!journal.contains(foreign));
    if (!immutable)
        QSKIP(immutableUnavailable); // the held leftover is not checked
    QVERIFY(QFileInfo::exists(held));
    // Exactly one entry: the held leftover is written to the journal, and not twice.
    QCOMPARE(journal.count(held), 1);
}

QTEST_GUILESS_MAIN(TestFileInUse)
#include "tst_fileinuse.moc"
