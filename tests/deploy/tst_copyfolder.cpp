/*
 * Runs deploy::copyFolder and deploy::deployVersionFile on real folders and checks what they leave
 * behind. A test builds a source, often with a prepared destination, below a temporary folder made
 * afresh by init(), calls the copy, then compares the return code, the files on disk, the lines of
 * uninstall.ini and the log text. The log arrives through a message handler that init() installs
 * and cleanup() takes out again, collected in one list shared by the tests. Two tests let another
 * actor change the destination while the copy runs, so they accept several outcomes and check what
 * must hold in each of them.
 */
#include "installer/deploy/copyfolder.h"
#include "installer/hosts/outsidefiles.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/swapper.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Lives outside the class because a Qt message handler is a plain function with no object
// attached. The append takes no lock, so messages have to arrive from one thread at a time.
QStringList capturedMessages;

void captureHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}


// Gives an empty list both for a journal that is missing or unreadable and for one with no
// content, so a test that must tell these apart checks the file itself. A last line without a line
// feed gives a marker text instead, which matches no list of paths and makes the comparison fail.
QStringList journalLines(const QString &dest)
{
    QFile file(dest + "/uninstall.ini");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return {};
    if (!text.endsWith('\n'))
        return {"<last line without line feed>"};
    // Without this the final line feed would give an extra empty entry: "a\nb\n" becomes "a\nb"
    // and splits into exactly two lines.
    text.chop(1);
    return text.split('\n');
}

// Whether a descriptor of this process is open on path.
bool isOpenInThisProcess(const QString &path)
{
    // The links below /proc/self/fd hold resolved absolute paths, so the wanted path is resolved
    // as well before comparing. The file must exist: canonicalFilePath() gives empty text
    // otherwise, and the answer would mean nothing.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(fd)) == wanted)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after every data row.
// A slot ending in _data fills the table from which the slot of the same name fetches its values.
class tst_CopyFolder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Emptied for every row, because tests look at the last message, or at exact lists of
        // messages, and would otherwise meet those of the test before.
        capturedMessages.clear();
        qInstallMessageHandler(captureHandler);
        m_tempDir.reset(new QTemporaryDir);
        QVERIFY2(m_tempDir->isValid(), qPrintable(m_tempDir->errorString()));
    }
    void cleanup()
    {
        // A null handler brings back Qt's default one, so messages logged between tests are no
        // longer collected. Resetting the pointer then deletes the temporary folder with its
        // content.
        qInstallMessageHandler(nullptr);
        m_tempDir.reset();
    }

    // The expected journal lists a folder's own files first, ignoring case (A.py before b.pyc),
    // then the shelf path, and only then enters the sub-folder. Three folders with files therefore
    // give three shelf lines, the same path each time.
    void mayaJournalIsDepthFirstWithShelfLinePerFolder()
    {
        const QString source = root() + "/plugins/maya_ML3/maya2024";
        QVERIFY(writeBytes(source + "/b.pyc"));
        QVERIFY(writeBytes(source + "/A.py"));
        QVERIFY(writeBytes(source + "/icons/x.png"));
        QVERIFY(writeBytes(source + "/icons/deep/y.png"));
        const QString mayaRoot = root() + "/maya/2024";
        const QString dest = mayaRoot + "/scripts/tolvan";

        QCOMPARE(deploy::copyFolder(source, dest, deploy::MadeFolders::Unlisted, hosts::mayaShelfPath),
                 int(deploy::CopyOk));

        // The shelf path is built from the part of the destination before /scripts:
        // <root>/maya/2024/scripts/tolvan leads to <root>/maya/2024/prefs/shelves. Deeper levels
        // such as icons/deep give the same result.
        const QString shelf = mayaRoot + "/prefs/shelves/shelf_Marlstone.mel";
        QCOMPARE(journalLines(dest), QStringList({dest + "/A.py", dest + "/b.pyc", shelf, dest + "/icons/x.png",
                                                  shelf, dest + "/icons/deep/y.png", shelf}));
        QVERIFY(!QFile::exists(shelf)); // listed for the uninstall, never created
        QVERIFY(!isOpenInThisProcess(dest + "/uninstall.ini"));
        // The top folder reports after its sub-folders have returned, so the last message names
        // dest itself.
        QCOMPARE(capturedMessages.last(),
                 QString("copyFolder returning exitCode: 0 for folder: \"%1\"").arg(dest));
    }

    void mayaDestinationWithoutScriptsFolder()
    {
        const QString source = root() + "/plugins/maya_ML3/maya";
        QVERIFY(writeBytes(source + "/a.py"));
        // With no scripts folder in the path there is nothing to cut off, so the expected shelf
        // path lies below the destination itself.
        const QString dest = root() + "/elsewhere/tolvan";
        QCOMPARE(deploy::copyFolder(source, dest, deploy::MadeFolders::Unlisted, hosts::mayaShelfPath),
                 int(deploy::CopyOk));
        QCOMPARE(journalLines(dest), QStringList({dest + "/a.py", dest + "/prefs/shelves/shelf_Marlstone.mel"}));
    }

    void skipsHiddenEntriesAndKeepsUninstallFolderUnlisted()
    {
        // Three treatments meet here: hidden entries are not copied at all, the two
        // tolvan_uninstall entries are copied but get no journal line, and keep.txt is both copied
        // and listed.
        const QString source = root() + "/src";
        QVERIFY(writeBytes(source + "/keep.txt"));
        QVERIFY(writeBytes(source + "/.hidden"));
        QVERIFY(writeBytes(source + "/.hiddendir/file.txt"));
        QVERIFY(writeBytes(source + "/tolvan_uninstall_helper.py"));
        QVERIFY(writeBytes(source + "/tolvan_uninstall/tool.py"));
        QVERIFY(QDir().mkpath(source + "/empty"));
        const QString dest = root() + "/dest";

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(journalLines(dest), QStringList({dest + "/keep.txt"}));
        QCOMPARE(filesBelow(dest), QStringList({"keep.txt", "tolvan_uninstall/tool.py",
                                                "tolvan_uninstall_helper.py", "uninstall.ini"}));
        // The file list above does not show folders, so the empty one is checked by itself. It is
        // created although it adds no line to the journal.
        QVERIFY(QFileInfo(dest + "/empty").isDir());
    }

    // The files of a level are taken as a QDir lists them (sorted by name ignoring case, links
    // as what they lead to, hidden entries, FIFOs and dangling links left out), and each line
    // names its path as the debug stream quotes it: the journal and plugin.log keep their bytes.
    void levelsListedAndLoggedAsQDirAndTheDebugStream()
    {
        const QString source = root() + "/src";
        // The names provoke ties and escapes: three differ only in case, others sort by non-ASCII
        // letters, and quotes, a backslash and control characters are written differently by the
        // debug stream. "\x1f" "AB" is split in two because \x1fAB would be read as one longer hex
        // escape.
        const QStringList names = {"Readme.txt", "README.txt", "readme.txt", "B.py", "a.py", "_x.py", "Zeta",
                                   "aLPHA", QString::fromUtf8("ß.txt"), "SS.txt", QString::fromUtf8("Ä.txt"),
                                   QString::fromUtf8("ä.txt"), "q\"uote.py", "back\\slash", QString::fromUtf8("😀.png"),
                                   QString::fromUtf8("日本.txt"), QStringLiteral("ctl\x01x"), QStringLiteral("\x1f" "AB")};
        for (const QString &name : names) {
            // Every file holds its own name as content, so a copy shows which file it was really
            // made from. The copy of link.txt is checked this way further down.
            QVERIFY(writeBytes(source + "/" + name, name.toUtf8()));
            QVERIFY(writeBytes(source + "/Sub \"q\"/" + name, name.toUtf8()));
        }
        QVERIFY(writeBytes(source + "/.hidden"));
        QVERIFY(writeBytes(source + "/sub2/f.txt"));
        QVERIFY(writeBytes(source + "/.hiddendir/f.txt"));
        // The link targets are relative and so resolve inside source: one leads to a file and is
        // copied as that file, one leads nowhere, and one leads to a folder that must not be
        // entered.
        QVERIFY(QFile::link("Readme.txt", source + "/link.txt"));
        QVERIFY(QFile::link("nowhere", source + "/dangling"));
        QVERIFY(QFile::link("sub2", source + "/linkdir"));
        // Opening a FIFO for reading blocks until a writer turns up, so a copy that tried to read
        // this one would hang.
        QVERIFY(::mkfifo(QFile::encodeName(source + "/fifo").constData(), 0644) == 0);
        const QString dest = root() + "/dest";

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));

        // What the same walk gives through QDir and the debug stream.
        QStringList expectedJournal;
        QStringList expectedLines;
        // Builds the expectation for one level from QDir at run time instead of from a fixed
        // order. Passing QDir::NoSort does not mean unsorted: it makes entryList() use the QDir's
        // own setting, which is by name ignoring case unless changed.
        const auto expectLevel = [&](const QString &from, const QString &to) {
            for (const QString &name : QDir(from).entryList(QDir::Files, QDir::NoSort)) {
                expectedJournal.append(to + "/" + name);
                QString line;
                QDebug(&line) << "file exists and verified: " << QString(to + "/" + name);
                // A message handler receives the text without that final space, while a QDebug
                // writing to a string keeps it, so it is cut here to make both sides comparable.
                expectedLines.append(line.chopped(1)); // the stream's space after the last item
            }
        };
        expectLevel(source, dest);
        // Pins the folder order that the two calls below rely on. QDir counts the link to a folder
        // as a folder, yet linkdir gets no expectLevel() call because the copy skips it.
        QCOMPARE(QDir(source).entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort),
                 QStringList({"linkdir", "Sub \"q\"", "sub2"}));
        expectLevel(source + "/Sub \"q\"", dest + "/Sub \"q\"");
        expectLevel(source + "/sub2", dest + "/sub2");
        QCOMPARE(journalLines(dest), expectedJournal);
        QStringList lines;
        for (const QString &message : capturedMessages) {
            if (message.startsWith(QLatin1String("file exists and verified:")))
                lines.append(message);
        }
        QCOMPARE(lines, expectedLines);
        // The skipped link must leave a trace in the log, since neither the journal nor the
        // destination shows that it was there.
        QVERIFY(capturedMessages.contains(QString("skipping linked folder: \"%1/linkdir\"").arg(source)));
        QFile linked(dest + "/link.txt");
        QVERIFY(linked.open(QIODevice::ReadOnly));
        QCOMPARE(linked.readAll(), QByteArray("Readme.txt"));
        QVERIFY(!QFileInfo(dest + "/link.txt").isSymLink());
    }

    void redeployReplacesFilesAndRewritesJournal()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/new.txt", "fresh"));
        QVERIFY(writeBytes(dest + "/new.txt", "stale"));
        // The old journal names a file that no longer exists. That must neither fail the
        // deployment nor carry the line over into the new journal.
        QVERIFY(writeBytes(dest + "/uninstall.ini", dest.toUtf8() + "/old.txt\n"));

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(journalLines(dest), QStringList({dest + "/new.txt"}));
        QFile copied(dest + "/new.txt");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("fresh"));
    }

    void emptySourceFolderLeavesEmptyJournal()
    {
        const QString source = root() + "/src";
        QVERIFY(QDir().mkpath(source));
        // The parents a and b do not exist yet, so the copy has to create the whole chain even
        // though the source gives it no file to put there.
        const QString dest = root() + "/a/b/dest";
        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(QFileInfo(dest + "/uninstall.ini").size(), 0);
    }

    void missingSourceTouchesNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("missing folder") << "missing";
        // Empty text has a row of its own because QDir takes an empty path as the current
        // directory, which does exist. A plain existence check through QDir would let it pass.
        QTest::newRow("empty text") << "";
    }
    void missingSourceTouchesNothing()
    {
        QFETCH(QString, source);
        if (!source.isEmpty())
            source = root() + "/" + source;
        // The working directory holds files: an empty source must not copy them.
        const QString cwd = root() + "/cwd";
        QVERIFY(writeBytes(cwd + "/stranger.txt"));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(cwd);
        // The checks below return from the function when they fail, so a guard restores the
        // working directory on every way out. Otherwise the process would stay in a folder that
        // cleanup() deletes.
        auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        const QString dest = root() + "/dest";
        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopySourceMissing));
        QVERIFY(!QFileInfo::exists(dest));
        // The first message is left out of the comparison. The rest must be exactly these two,
        // which also shows that no file or folder was reported after the source was found missing.
        QCOMPARE(capturedMessages.mid(1), QStringList({QString("ERROR: Source directory does not exist: \"%1\"").arg(source),
                                                       "copyFolder returning 4 (source not found)"}));
    }

    void journalThatCannotBeOpened()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/a.txt"));
        QVERIFY(QDir().mkpath(dest + "/uninstall.ini")); // a folder in the journal's place
        // The journal is opened before any payload is copied, so this failure ends the run early
        // and a.txt must not appear.
        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyCannotRemoveOrOpenJournal));
        QVERIFY(!QFile::exists(dest + "/a.txt"));
        QCOMPARE(capturedMessages.last(), QString("copyFolder returning 1 (cannot open uninstall.ini)"));
        // With the system's reason, for support.
        const QString reasonLine = capturedMessages.value(capturedMessages.size() - 2);
        // The expected form is: cannot write "<path>" "<reason>". A line ending in two quotes
        // would mean an empty reason, which is why that ending is refused.
        QVERIFY2(reasonLine.startsWith("cannot write " + debugQuoted(dest + "/uninstall.ini") + " \"")
                     && !reasonLine.endsWith("\"\""),
                 qPrintable(reasonLine));
    }

    // With many files the level's copies are made ahead of their turn; the old file that stays
    // is still met at its turn, before the files after it.
    void undeletableFileStaysAndIsNotListed_data()
    {
        QTest::addColumn<int>("moreFiles");
        QTest::newRow("two files") << 0;
        QTest::newRow("copies made ahead") << 30;
    }
    void undeletableFileStaysAndIsNotListed()
    {
        QFETCH(int, moreFiles);
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/a_locked.txt", "new"));
        QVERIFY(writeBytes(source + "/b.txt"));
        QStringList listed = {dest + "/b.txt"};
        for (int i = 0; i < moreFiles; ++i) {
            // The number is padded to two digits, c00 to c29, so that sorting by name gives the
            // same order as counting. The list of expected journal lines depends on that.
            const QString name = QString("c%1.txt").arg(i, 2, 10, QChar('0'));
            QVERIFY(writeBytes(source + "/" + name, name.toUtf8()));
            QVERIFY(writeBytes(dest + "/" + name, "old"));
            listed.append(dest + "/" + name);
        }
        QVERIFY(writeBytes(dest + "/a_locked.txt", "old"));
        ImmutableFiles locked;
        // Where files cannot be made immutable here, the old file could simply be removed and the
        // test would prove nothing, so it is skipped.
        if (!locked.add(dest + "/a_locked.txt"))
            QSKIP(immutableUnavailable);

        // One file that cannot be replaced decides the return code but does not end the level:
        // b.txt and the c files are still copied and listed.
        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyCannotRemoveOrOpenJournal));
        QFile old(dest + "/a_locked.txt");
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QVERIFY(capturedMessages.contains(QString("Could not remove file \"%1\"").arg(dest + "/a_locked.txt")));
        QVERIFY(capturedMessages.contains("cannot delete " + debugQuoted(dest + "/a_locked.txt") + " "
                                          + debugQuoted(systemText(EPERM))));
        // The old file is still on disk when existence is checked, so this message appears for it
        // as well. It does not imply a journal line: a_locked.txt is missing from the expected
        // list.
        QVERIFY(capturedMessages.contains(QString("file exists and verified:  \"%1\"").arg(dest + "/a_locked.txt")));
        QCOMPARE(journalLines(dest), listed);
        for (int i = 0; i < moreFiles; ++i) {
            const QString name = QString("c%1.txt").arg(i, 2, 10, QChar('0'));
            QCOMPARE(readBytes(dest + "/" + name), name.toUtf8());
        }
    }

    void failingSubFolderStopsSiblingsAndLevelsAbove()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/top.txt"));
        QVERIFY(writeBytes(source + "/a_one/a.txt"));
        QVERIFY(writeBytes(source + "/b_two/b.txt"));
        QVERIFY(writeBytes(source + "/c_three/c.txt"));
        // A plain file in the place of the folder keeps b_two from being created, so b.txt cannot
        // exist after its copy and the run ends with CopyMissingAfterCopy.
        QVERIFY(writeBytes(dest + "/b_two", "a file where the folder must go"));

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyMissingAfterCopy));
        QVERIFY(QFile::exists(dest + "/a_one/a.txt"));
        QVERIFY(!QFileInfo::exists(dest + "/c_three"));
        // The journal keeps what was copied before the failure, so those files can still be found
        // by an uninstall. It has no line for b.txt, nor for c_three, which was never reached.
        QCOMPARE(journalLines(dest), QStringList({dest + "/top.txt", dest + "/a_one/a.txt"}));

        // The exact list also shows what is absent: c_three has no line because it was not
        // started, and dest has none because a failure below ends the top level without this
        // message.
        const QStringList returning = capturedMessages.filter("copyFolder returning exitCode:");
        QCOMPARE(returning, QStringList({QString("copyFolder returning exitCode: 0 for folder: \"%1\"").arg(dest + "/a_one"),
                                         QString("copyFolder returning exitCode: 2 for folder: \"%1\"").arg(dest + "/b_two")}));
        QVERIFY(capturedMessages.contains(QString("exist check failed - file does not exist after copy \"%1\"").arg(dest + "/b_two/b.txt")));
    }

    void linkedFoldersAreNotEntered()
    {
        const QString source = root() + "/src";
        const QString outside = root() + "/outside";
        QVERIFY(writeBytes(outside + "/secret.txt"));
        QVERIFY(writeBytes(source + "/a.txt"));
        QVERIFY(writeBytes(source + "/sub/b.txt"));
        QVERIFY(QFile::link(outside, source + "/elsewhere"));
        // This link leads back to the source itself, so a walk that followed it would enter sub
        // again and again without end.
        QVERIFY(QFile::link(source, source + "/sub/loop"));
        // A link to a file is treated differently from a link to a folder: its content is copied,
        // so linked.txt appears in the destination.
        QVERIFY(QFile::link(source + "/a.txt", source + "/linked.txt"));
        const QString dest = root() + "/dest";

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(filesBelow(dest), QStringList({"a.txt", "linked.txt", "sub/b.txt", "uninstall.ini"}));
        QVERIFY(capturedMessages.contains(QString("skipping linked folder: \"%1\"").arg(source + "/elsewhere")));
        QVERIFY(capturedMessages.contains(QString("skipping linked folder: \"%1\"").arg(source + "/sub/loop")));
    }

    // The journal is the deployment's own: closed when the call returns, a failing sub-folder
    // included, so the next deployment starts with nothing of the last one open.
    void journalOfAFailedDeploymentIsClosed()
    {
        const QString failing = root() + "/failing";
        QVERIFY(writeBytes(failing + "/a_sub/x.txt"));
        const QString firstDest = root() + "/first";
        QVERIFY(writeBytes(firstDest + "/a_sub", "a file where the folder must go"));
        const QString good = root() + "/good";
        QVERIFY(writeBytes(good + "/y.txt"));
        const QString secondDest = root() + "/second";

        QCOMPARE(deploy::copyFolder(failing, firstDest), int(deploy::CopyMissingAfterCopy));
        // The journal has to be there before the next check, which compares resolved paths and
        // says nothing useful about a file that does not exist.
        QVERIFY(QFileInfo(firstDest + "/uninstall.ini").isFile());
        QVERIFY(!isOpenInThisProcess(firstDest + "/uninstall.ini"));
        QCOMPARE(deploy::copyFolder(good, secondDest), int(deploy::CopyOk));
        QVERIFY(!isOpenInThisProcess(secondDest + "/uninstall.ini"));
        QCOMPARE(journalLines(secondDest), QStringList({secondDest + "/y.txt"}));
        QVERIFY(capturedMessages.filter("already opened").isEmpty());
    }

    // Inside the destination everything is ours: a link where a file, the journal, a sub-folder
    // or the destination itself goes is removed as a link, never followed, and a real one made.
    void linkInTheDestinationIsReplaced_data()
    {
        QTest::addColumn<QString>("linked"); // below dest; empty for dest itself
        QTest::addColumn<bool>("toFolder");
        QTest::newRow("journal") << "uninstall.ini" << false;
        QTest::newRow("payload file") << "a.txt" << false;
        QTest::newRow("sub-folder") << "icons" << true;
        QTest::newRow("file in a sub-folder") << "icons/x.png" << false;
        QTest::newRow("destination folder") << "" << true;
    }
    void linkInTheDestinationIsReplaced()
    {
        QFETCH(QString, linked);
        QFETCH(bool, toFolder);
        const QString source = root() + "/src";
        QVERIFY(writeBytes(source + "/a.txt", "payload a"));
        QVERIFY(writeBytes(source + "/icons/x.png", "payload x"));
        const QString dest = root() + "/dest";
        const QString victimFolder = root() + "/victim";
        const QString victimFile = victimFolder + "/file";
        QVERIFY(writeBytes(victimFile, "victim"));
        // The foreign folder holds the same names as the payload and the journal. If a link were
        // followed, a write would hit one of them: with icons linked, x.png would replace "victim
        // x" and the comparison would show it.
        QVERIFY(writeBytes(victimFolder + "/x.png", "victim x"));
        QVERIFY(writeBytes(victimFolder + "/uninstall.ini", "victim journal"));
        QVERIFY(writeBytes(victimFolder + "/a.txt", "victim a"));
        // Empty text stands for the destination itself, so the link then takes the place of dest.
        // Only the parent of the link is created beforehand, because the link needs its own name
        // to be free.
        const QString link = linked.isEmpty() ? dest : dest + "/" + linked;
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(toFolder ? victimFolder : victimFile, link));

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(filesBelow(victimFolder), QStringList({"a.txt", "file", "uninstall.ini", "x.png"}));
        QCOMPARE(readBytes(victimFile), QByteArray("victim"));
        QCOMPARE(readBytes(victimFolder + "/x.png"), QByteArray("victim x"));
        QCOMPARE(readBytes(victimFolder + "/a.txt"), QByteArray("victim a"));
        QCOMPARE(readBytes(victimFolder + "/uninstall.ini"), QByteArray("victim journal"));
        // Leaving the foreign files alone is not enough: the link must be gone from this place,
        // and the payload below must be readable under the same paths.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readBytes(dest + "/a.txt"), QByteArray("payload a"));
        QCOMPARE(readBytes(dest + "/icons/x.png"), QByteArray("payload x"));
        QCOMPARE(journalLines(dest), QStringList({dest + "/a.txt", dest + "/icons/x.png"}));
    }

    // The previous journal is read only when it is a regular file: a link is not followed (its
    // target's entries are not removed), a FIFO does not hold the run.
    void previousJournalThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("FIFO") << "fifo";
    }
    void previousJournalThatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/a.txt"));
        QVERIFY(writeBytes(dest + "/user.txt", "mine"));
        const QString elsewhere = root() + "/elsewhere.ini";
        // This journal names the user's file. If the link were followed, its entry would be taken
        // as part of the previous version and user.txt would be deleted.
        QVERIFY(writeBytes(elsewhere, (dest + "/user.txt\n").toUtf8()));
        if (kind == "link")
            QVERIFY(QFile::link(elsewhere, dest + "/uninstall.ini"));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(dest + "/uninstall.ini").constData(), 0600), 0);

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(readBytes(dest + "/user.txt"), QByteArray("mine"));
        // The new journal must not be written through the link either, so the file it led to still
        // has its old line.
        QCOMPARE(readBytes(elsewhere), (dest + "/user.txt\n").toUtf8());
        QVERIFY(QFileInfo(dest + "/uninstall.ini").isFile());
        QCOMPARE(journalLines(dest), QStringList({dest + "/a.txt"}));
    }

    // A redeployment first removes what the previous journal lists, so a file the new version
    // no longer ships does not stay behind unlisted; the user's files stay.
    void redeployRemovesThePreviousVersion()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/kept.txt", "new"));
        for (const char *file : {"/kept.txt", "/dropped.txt", "/sub/dropped.txt"})
            QVERIFY(writeBytes(dest + file, "old"));
        QVERIFY(writeBytes(dest + "/user.txt", "mine"));
        // The last line begins with the destination's path but climbs out of it through "..", so
        // comparing the start of the text would accept it. The file it leads to must survive.
        QVERIFY(writeBytes(dest + "/uninstall.ini",
                           (dest + "/kept.txt\n" + dest + "/dropped.txt\n" + dest + "/sub/dropped.txt\n"
                            + dest + "/../outside.txt\n").toUtf8()));
        QVERIFY(writeBytes(root() + "/outside.txt", "foreign"));

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        QCOMPARE(filesBelow(dest), QStringList({"kept.txt", "uninstall.ini", "user.txt"}));
        QCOMPARE(readBytes(dest + "/kept.txt"), QByteArray("new"));
        QCOMPARE(readBytes(root() + "/outside.txt"), QByteArray("foreign"));
        QCOMPARE(journalLines(dest), QStringList({dest + "/kept.txt"}));
    }

    // A file of the previous version that cannot be removed stays on disk, so it stays listed.
    void undeletablePreviousFileStaysListed()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/a.txt", "new"));
        // Of the two locked files, stuck.txt is shipped again and dropped_stuck.txt is not. This
        // covers both ways an old file can remain in place.
        QVERIFY(writeBytes(source + "/stuck.txt", "new"));
        const QString stuck = dest + "/stuck.txt";
        const QString dropped = dest + "/dropped_stuck.txt";
        QVERIFY(writeBytes(stuck, "old"));
        QVERIFY(writeBytes(dropped, "old"));
        QVERIFY(writeBytes(dest + "/uninstall.ini", (stuck + "\n" + dropped + "\n").toUtf8()));
        ImmutableFiles locked;
        if (!locked.add(stuck) || !locked.add(dropped))
            QSKIP(immutableUnavailable);

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyCannotRemoveOrOpenJournal));
        // Files that could not be removed come first, in the order of the old journal, followed by
        // the new copies. stuck.txt appears once, although it is also in the source and has its
        // turn there again.
        QCOMPARE(journalLines(dest), QStringList({stuck, dropped, dest + "/a.txt"}));
        QCOMPARE(readBytes(stuck), QByteArray("old"));
        QVERIFY(capturedMessages.contains(QString("Could not remove file \"%1\"").arg(dropped)));
    }

    // The version file marks a plug-in current, so the deployment lists it in its place but
    // copies it only when asked to, after everything else; an old one goes at once.
    void versionFileComesLast()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        QVERIFY(writeBytes(source + "/a.txt"));
        QVERIFY(writeBytes(source + "/version.txt", "7"));
        QVERIFY(writeBytes(source + "/z.txt"));
        // Only the version file at the top is held back. One of the same name in a sub-folder is
        // ordinary payload and is copied with its level.
        QVERIFY(writeBytes(source + "/sub/version.txt", "a sub-folder's own"));
        QVERIFY(writeBytes(dest + "/version.txt", "6"));

        QCOMPARE(deploy::copyFolder(source, dest), int(deploy::CopyOk));
        // After copyFolder() neither the old "6" nor the new "7" is there, so a deployment that
        // stops at this point does not look current. The journal lists the file already, and
        // copying it later leaves the lines unchanged.
        QVERIFY(!QFileInfo::exists(dest + "/version.txt"));
        QVERIFY(QFileInfo::exists(dest + "/sub/version.txt"));
        const QStringList listed = {dest + "/a.txt", dest + "/version.txt", dest + "/z.txt", dest + "/sub/version.txt"};
        QCOMPARE(journalLines(dest), listed);

        QCOMPARE(deploy::deployVersionFile(source, dest), int(deploy::CopyOk));
        QCOMPARE(readBytes(dest + "/version.txt"), QByteArray("7"));
        QCOMPARE(journalLines(dest), listed);
        // A source without a version file, or no source at all, counts as success and leaves the
        // version already deployed as it is.
        QCOMPARE(deploy::deployVersionFile(root() + "/nothing", dest), int(deploy::CopyOk));
        QCOMPARE(deploy::deployVersionFile(QString(), dest), int(deploy::CopyOk));
        QCOMPARE(readBytes(dest + "/version.txt"), QByteArray("7"));
    }

    // A level of the destination swapped with a link to a foreign folder, over and over, while
    // its files are copied: each goes into the level's own folder or fails, and the folder
    // behind the link keeps every file as it was.
    void levelSwappedWithALinkDuringTheCopy_data()
    {
        QTest::addColumn<bool>("levelExists");
        QTest::newRow("level the copy makes") << false;
        QTest::newRow("level already there") << true;
    }
    void levelSwappedWithALinkDuringTheCopy()
    {
        QFETCH(bool, levelExists);
        const int files = 50;
        int copiedInside = 0;
        for (int run = 0; run < 20; ++run) {
            // Every run gets its own folder, because the swapping leaves names in an order that
            // depends on timing and the next run needs a known start.
            QTemporaryDir dir;
            QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
            const QString source = dir.path() + "/src";
            const QString dest = dir.path() + "/dest";
            const QString outside = dir.path() + "/outside";
            for (int i = 0; i < files; ++i) {
                QVERIFY(writeBytes(QString("%1/sub/f%2.py").arg(source).arg(i), "payload"));
                QVERIFY(writeBytes(QString("%1/f%2.py").arg(outside).arg(i), "foreign"));
            }
            QVERIFY(QDir().mkpath(levelExists ? dest + "/sub" : dest));
            QVERIFY(QFile::link(outside, dest + "/swap"));
            int code;
            {
                // The swapper lives only in this block, so it is destroyed before the checks below
                // look at the two names.
                Swapper swapper(dest + "/sub", dest + "/swap");
                QVERIFY(swapper.isRunning());
                // Under way before the copy starts: the level swaps as soon as it exists.
                QElapsedTimer started;
                started.start();
                // If the level exists, wait until it is seen as a link, which proves that a swap
                // has happened, but for two seconds at most. Without a level there is nothing to
                // see, so the other row just allows 20 milliseconds.
                while (levelExists && !QFileInfo(dest + "/sub").isSymLink() && started.elapsed() < 2000)
                    QThread::yieldCurrentThread();
                if (!levelExists)
                    QThread::msleep(20);
                code = deploy::copyFolder(source, dest);
            }
            // Which file meets a swap is a matter of timing, so success and both kinds of failure
            // are accepted. What must hold regardless of the code is checked afterwards.
            QVERIFY2(code == deploy::CopyOk || code == deploy::CopyMissingAfterCopy
                         || code == deploy::CopyCannotRemoveOrOpenJournal,
                     qPrintable(QString::number(code)));
            const QStringList foreign = filesBelow(outside);
            QCOMPARE(foreign.size(), files);
            for (const QString &name : foreign)
                QCOMPARE(readBytes(outside + "/" + name), QByteArray("foreign"));
            // The swaps leave the level's folder under either name, the link under the other.
            const QString level = dest + (QFileInfo(dest + "/sub").isSymLink() ? "/swap" : "/sub");
            QVERIFY(!QFileInfo(level).isSymLink());
            for (const QString &name : filesBelow(level))
                QCOMPARE(readBytes(level + "/" + name), QByteArray("payload"));
            copiedInside += filesBelow(level).size();
        }
        // Guards against a test that passes because nothing was ever copied: over the 20 runs at
        // least one payload file must have reached the level's own folder.
        QVERIFY(copiedInside > 0);
    }

    // A journal line that cannot be written (the file size limit stands in for a full disk) is
    // a failed copy of that file: nothing of ours is ever on disk without its line.
    // Another account plants files in the destination while it is being filled: a copy that a
    // planted file kept from its place must fail, never be verified by the foreign file.
    void plantedFileIsNeverTakenForTheCopy()
    {
        QTemporaryDir dir;
        QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
        const QString source = dir.filePath("source");
        const int fileCount = 200;
        QStringList names;
        for (int i = 0; i < fileCount; ++i) {
            names << QString("f%1.txt").arg(i);
            // The content carries the file's number, so it differs both from the planted text and
            // from every other file of the source.
            QVERIFY(writeBytes(source + "/" + names.last(), "ours " + QByteArray::number(i)));
        }
        int metPlantedFile = 0;
        const int rounds = 40;
        for (int round = 0; round < rounds; ++round) {
            const QString dest = dir.filePath(QString("dest%1").arg(round));
            std::atomic<bool> stop{false};
            std::thread planter([&] {
                // The paths are encoded once before the loop, so that each round spends its time
                // on open() and meets the copy as often as possible.
                QList<QByteArray> paths;
                for (const QString &name : names)
                    paths << QFile::encodeName(dest + "/" + name);
                while (!stop) {
                    for (const QByteArray &path : paths) {
                        // O_EXCL creates a file only where none exists, so the planter never
                        // overwrites a finished copy. Until copyFolder() has made dest, every
                        // open() fails and the loop simply tries again.
                        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                        if (fd >= 0) {
                            (void)!::write(fd, "planted", 7);
                            ::close(fd);
                        }
                    }
                }
            });
            const int code = deploy::copyFolder(source, dest);
            // The thread uses stop, dest and names by reference, so it has to be stopped and
            // joined before the round ends. Destroying a thread that can still be joined would
            // also terminate the program.
            stop = true;
            planter.join();
            // Losing the race is allowed, but only as a failure. If the call reports success,
            // every one of the 200 files must hold our content.
            if (code != deploy::CopyOk) {
                ++metPlantedFile;
                continue;
            }
            for (int i = 0; i < fileCount; ++i)
                QCOMPARE(readBytes(dest + "/" + names.at(i)), "ours " + QByteArray::number(i));
        }
        // The summary goes out through qInfo(), which the capturing handler would swallow. The
        // count is for information only, as it depends on timing.
        qInstallMessageHandler(nullptr);
        qInfo("%d of %d deployments met a planted file and failed", metPlantedFile, rounds);
    }

    void journalWriteFailureFailsTheCopy()
    {
        const QString source = root() + "/src";
        const QString dest = root() + "/dest";
        // The long name makes a journal line far bigger than the small payload files, so the limit
        // set below is met by the journal. One digit per file keeps the eight lines equally long.
        const QString longName = QString(150, 'n');
        for (int i = 0; i < 8; ++i)
            QVERIFY(writeBytes(QString("%1/%2%3.txt").arg(source, longName).arg(i)));
        QVERIFY(QDir().mkpath(dest));
        const qint64 lineSize = (dest + "/" + longName + "0.txt\n").toUtf8().size();

        struct rlimit previous;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, write() returns an error that the copy can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = previous;
        // Room for three and a half lines. With a 30-byte dest a line has 30 + 1 + 150 + 6 = 187
        // bytes, so the limit is 561 + 93 = 654, and the fourth line would need 748. Only the soft
        // limit is lowered, which lets the process raise it again without special rights.
        limited.rlim_cur = rlim_t(3 * lineSize + lineSize / 2);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        int code;
        {
            // The limit applies to every file the process writes, test output included, so it ends
            // with this block, before the checks. It is lifted before the old signal handler
            // returns, so no write can meet the limit with the default action in force.
            const auto restore = qScopeGuard([&] {
                ::setrlimit(RLIMIT_FSIZE, &previous);
                std::signal(SIGXFSZ, oldHandler);
            });
            code = deploy::copyFolder(source, dest);
        }
        QCOMPARE(code, int(deploy::CopyMissingAfterCopy));
        // The limit leaves room for half of the fourth line, so an exact size of three lines shows
        // that no torn line stays behind.
        QCOMPARE(QFileInfo(dest + "/uninstall.ini").size(), 3 * lineSize);
        QStringList listed;
        for (const QString &line : journalLines(dest))
            listed << QFileInfo(line).fileName();
        QStringList copied = filesBelow(dest);
        copied.removeOne("uninstall.ini");
        // Journal and disk must agree in both directions: each copied file has its line, and each
        // line has its file. The fourth file, whose line could not be written, must therefore be
        // gone.
        QCOMPARE(copied, listed);
        QCOMPARE(listed.size(), 3);
    }

private:
    QString root() const { return m_tempDir->path(); }
    // Held by pointer because each test row needs a new folder. root() may be used only between
    // init() and cleanup(), when the pointer is set.
    std::unique_ptr<QTemporaryDir> m_tempDir;
};

// Creates a QCoreApplication, so the tests run without a display. The include below is needed
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(tst_CopyFolder)
#include "tst_copyfolder.moc"
