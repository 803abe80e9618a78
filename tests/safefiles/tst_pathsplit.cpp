/*
 * Runs one table of paths through splitLast twice, once as QString and once as UTF-8 bytes, and
 * expects the same folder, name and namesEntry answer from both. The rows cover ordinary paths and
 * the edges where one side is empty or special.
 */
#include "safefiles/pathsplit.h"

#include <QtTest>

// The one split of a path that the replacement (native bytes) and the plug-in folder's making
// (Qt's paths) share: both forms must agree, at the root and for a bare name too.
class tst_PathSplit : public QObject
{
    Q_OBJECT

private slots:
    void splitsAtTheLastSlash_data();
    void splitsAtTheLastSlash();
};

void tst_PathSplit::splitsAtTheLastSlash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("namesEntry");

    QTest::newRow("file in a folder") << "/home/u/maya/userSetup.py" << "/home/u/maya" << "userSetup.py" << true;
    QTest::newRow("relative") << "plugins/manager.cfg" << "plugins" << "manager.cfg" << true;
    // Without a slash the folder becomes "." and not an empty string, so it can still be used as a
    // path.
    QTest::newRow("bare name is in the current folder") << "manager.cfg" << "." << "manager.cfg" << true;
    // The folder keeps its slash here; cutting before it would leave an empty folder.
    QTest::newRow("below the root") << "/tolvan" << "/" << "tolvan" << true;
    QTest::newRow("the root names no entry") << "/" << "/" << "" << false;
    // The name after the last slash is empty. This row and the next two show the names that
    // namesEntry rejects: empty, "." and "..".
    QTest::newRow("trailing slash names no entry") << "/home/u/" << "/home/u" << "" << false;
    QTest::newRow("dot names no entry") << "/home/u/." << "/home/u" << "." << false;
    QTest::newRow("dot dot names no entry") << "plugins/.." << "plugins" << ".." << false;
    QTest::newRow("empty path") << "" << "." << "" << false;
    // A leading dot alone does not disqualify a name.
    QTest::newRow("hidden name is an entry") << "/p/.tolvan-inuse" << "/p" << ".tolvan-inuse" << true;
    QTest::newRow("backslash is no separator") << "C:\\maya\\x.py" << "." << "C:\\maya\\x.py" << true;
}

void tst_PathSplit::splitsAtTheLastSlash()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, namesEntry);

    const safefiles::PathSplit<QString> text = safefiles::splitLast(path);
    QCOMPARE(text.folder, folder);
    QCOMPARE(text.name, name);
    QCOMPARE(text.namesEntry(), namesEntry);

    // The expected values are converted the same way, so any difference comes from the split
    // itself.
    const safefiles::PathSplit<QByteArray> native = safefiles::splitLast(path.toUtf8());
    QCOMPARE(native.folder, folder.toUtf8());
    QCOMPARE(native.name, name.toUtf8());
    QCOMPARE(native.namesEntry(), namesEntry);
}

QTEST_APPLESS_MAIN(tst_PathSplit)

#include "tst_pathsplit.moc"
