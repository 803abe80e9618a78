// Uninstall from the journal: the built pluginsetup in a temporary application folder for the
// run modes "uninstallAllPlugins", "reinstall" and "uninstallPlugin", and the rule that decides
// which journal entries a folder's uninstall may delete.

#include "installer/deploy/journalentry.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/freshappfolder.h"
#include "tests/support/swapper.h"
#include "tests/support/sampleapplications.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The deployment writes one absolute path per line into this file, and a line ending in a slash
// stands for a folder. The tests read it both after an install and after an uninstall that had to
// keep entries.
QStringList journalOf(const QString &folder)
{
    return textLines(folder + "/uninstall.ini");
}

// Returns paths that begin with the root as given, sorted, because QDirIterator promises no order
// and callers compare the result with literal lists.
QStringList foldersBelow(const QString &root)
{
    QStringList folders;
    // Without the FollowSymlinks flag the iterator lists a link to a folder but does not descend
    // into it, so folders outside the root cannot slip into a snapshot.
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    folders.sort();
    return folders;
}

// filesBelow gives paths relative to the root, while journals hold absolute ones. The prefix makes
// both comparable, and the order of filesBelow is kept.
QStringList absoluteFilesBelow(const QString &root)
{
    QStringList files;
    const QStringList relative = filesBelow(root);
    for (const QString &file : relative)
        files.append(root + "/" + file);
    return files;
}


// First part of the label argument of "uninstallPlugin": display name, application key in
// parentheses, then a space. The application's folder is appended directly, so the trailing space
// has to stay.
const char ClarisseLabel[] = "Clarisse (clarisse) ";

} // namespace

// Most tests run the built program as a process through AppFolder::run and then judge it by exit
// status, files on disk, journal and log. The last test, entryOfFolder, calls the entry rule
// directly. The application folder and the imitated machine folder are shared members, so each
// test has to plant what it needs after init().
class tst_Uninstall : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so no row sees the
    // files of another. When the check here fails, the test function itself is not run.
    void init()
    {
        QVERIFY2(m_app.reset(), qPrintable(m_app.errorString()));
    }

    // The expectation is computed, not listed: all files before the run, minus those the journals
    // name, minus each journal and its manager.cfg, minus the few files the integrations created.
    // A new sample application therefore needs no new file list here, but it changes the journal
    // count.
    void uninstallAllRemovesExactlyTheJournaledFiles()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload());
        // Copied but never journaled, so the uninstall must leave them.
        QVERIFY(app.writeFile("plugins/clarisse/tolvan_uninstall/keep.txt", "keep"));
        QVERIFY(app.writeFile("plugins/modo/tolvan_uninstall_notes.txt", "keep"));
        app.writeSettings(allSampleSettings(m_machine));
        QCOMPARE(app.run(), 0);

        // The Maya shelf is journaled by the deployment but made by Maya itself.
        const QString shelf = m_machine + "/maya/2024/prefs/shelves/shelf_Marlstone.mel";
        // The shelf has to exist on disk, or its journal line would have nothing to delete and the
        // test could not show that the uninstall removes it.
        QVERIFY(writeBytes(shelf, "shelf"));
        QVERIFY(writeBytes(m_machine + "/Clarisse/tolvan/user notes.txt", "mine"));
        // Removed before the run so that the check near the end can show that an uninstall does
        // not write the file again.
        QVERIFY(QFile::remove(app.filePath("version.txt")));

        // Both snapshots are taken after the last planted file and before the uninstall. A file
        // planted later would be missing from the expectation and fail the comparison.
        const QStringList foldersBefore = foldersBelow(m_machine);
        const QStringList filesBefore = absoluteFilesBelow(m_machine);
        // May also hold paths that are no files, such as folder lines. That does no harm, since it
        // is used just to look up names from filesBefore.
        QSet<QString> removed;
        int journals = 0;
        for (const QString &file : filesBefore) {
            if (file.endsWith("/uninstall.ini")) {
                ++journals;
                const QString folder = QFileInfo(file).path();
                // The journal lists neither itself nor manager.cfg, yet the uninstall deletes
                // both, so they are added by hand.
                removed << file << folder + "/manager.cfg";
                const QStringList entries = journalOf(folder);
                for (const QString &entry : entries)
                    removed << entry;
            }
        }
        // Guards against an empty pass: with no journal found, the expectation would be that
        // nothing changes. The number is used again below for the count of log lines.
        QCOMPARE(journals, 21); // six 3ds Max languages and one folder per other row
        QVERIFY(removed.contains(shelf));
        QStringList expected;
        for (const QString &file : filesBefore) {
            // Walking filesBefore keeps its order, so the later comparison with a new snapshot
            // needs no sorting.
            if (!removed.contains(file))
                expected << file;
        }
        QVERIFY(expected.contains(m_machine + "/Clarisse/tolvan/tolvan_uninstall/keep.txt"));
        QVERIFY(expected.contains(m_machine + "/Modo/Scripts/tolvan/tolvan_uninstall_notes.txt"));
        QVERIFY(expected.contains(m_machine + "/Clarisse/tolvan/user notes.txt"));
        // The integrations created these, and the uninstall takes them back with them.
        for (const QString &created : QStringList{m_machine + "/maya/2024/scripts/userSetup.py", m_machine + "/houdini20.0/houdini.env",
                                       m_machine + "/houdini20.0/Plugins/tolvan/houdini.env.tolvancreated",
                                       m_machine + "/maya/2024/scripts/tolvan/userSetup.py.tolvanblock"})
            QVERIFY2(expected.removeOne(created), qPrintable(created));

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        // Compares in both directions: a file deleted too many and a file left or newly made would
        // each break the equality.
        QCOMPARE(absoluteFilesBelow(m_machine), expected);
        // Only our folders, left empty, are gone; the applications' own folders all stay.
        const QStringList destinations = sampleDestinations(m_machine);
        const QStringList foldersAfter = foldersBelow(m_machine);
        for (const QString &folder : foldersBefore) {
            // A folder counts as ours when it is a destination or lies below one. The added slash
            // keeps a neighbour out: with destination "/x/tolvan", "/x/tolvan/icons" matches and
            // "/x/tolvan2" does not.
            const bool ours = std::any_of(destinations.begin(), destinations.end(), [&](const QString &dest) {
                // SketchUp's Plugins folder is the application's own; its sub-folders of ours go.
                return (folder == dest && !dest.endsWith("/SketchUp/Plugins")) || folder.startsWith(dest + "/");
            });
            // The folder must still exist exactly when it is not ours or still holds a file at
            // some depth. Files are counted after the run, so Clarisse/tolvan stays for "user
            // notes.txt", while a folder whose files were all journaled must be gone.
            QVERIFY2(foldersAfter.contains(folder) == (!ours || !absoluteFilesBelow(folder).isEmpty()),
                     qPrintable(folder));
        }
        QVERIFY(QFileInfo(m_machine + "/Clarisse/tolvan/tolvan_uninstall").isDir());
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
        const QStringList lines = app.debugLines();
        // One success line per journal shows that each folder was visited and none reported a
        // leftover. The two spaces are part of the logged text.
        QCOMPARE(lines.filter("uninstallPlugin  0").size(), journals);
        QVERIFY(lines.filter("skipping entry").isEmpty());
        // This run mode must end after the uninstall, with no install behind it.
        QVERIFY(lines.filter("copyFolder called").isEmpty());
    }

    // A file that cannot be deleted turns the exit status into 2 but must not stop the install
    // that follows, which the checks after the run apply to both rows.
    void reinstallUninstallsThenInstalls_data()
    {
        QTest::addColumn<bool>("leftoverUndeletable");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("clean uninstall") << false << 0;
        QTest::newRow("undeletable leftover") << true << 2;
    }
    void reinstallUninstallsThenInstalls()
    {
        QFETCH(bool, leftoverUndeletable);
        QFETCH(int, exitStatus);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse", "modo"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("clarisse"), sampleApplication("modo")}));
        QCOMPARE(app.run(), 0);

        // A file of an earlier plug-in version, journaled but no longer shipped.
        const QString clarisse = m_machine + "/Clarisse/tolvan";
        const QString leftover = clarisse + "/tolvan_old.py";
        QVERIFY(writeBytes(leftover, "old"));
        QFile journal(clarisse + "/uninstall.ini");
        // Append keeps the lines the deployment wrote. The file is closed before the program
        // starts, because buffered text would not yet be visible to another process.
        QVERIFY(journal.open(QIODevice::Append));
        journal.write(leftover.toUtf8() + "\n");
        journal.close();
        // Declared outside the condition so that the lock lasts through the run and the checks. In
        // the clean row the condition stops at its first half and no lock is tried, so that row
        // also runs where files cannot be made immutable.
        ImmutableFiles locked;
        if (leftoverUndeletable && !locked.add(leftover))
            QSKIP(immutableUnavailable);

        QCOMPARE(app.run({"reinstall"}), exitStatus);
        // The error file must not appear even with status 2; if it does, its content becomes the
        // failure message.
        QVERIFY2(!QFile::exists(app.filePath("pluginError.txt")), app.readFile("pluginError.txt").constData());
        QCOMPARE(QFile::exists(leftover), leftoverUndeletable);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.filter("begin uninstall").size(), 2);
        QCOMPARE(lines.filter("copyFolder called").size(), 2);
        // The last uninstall has to begin before the first copy, so the applications are not
        // handled in turn as uninstall, install, uninstall, install. QStringList::indexOf matches
        // a regular expression against the whole line, hence the ".*" at the end; with no match it
        // gives -1 and the check fails.
        QVERIFY(lines.lastIndexOf("begin uninstall") < lines.indexOf(QRegularExpression("copyFolder called: .*")));
        // Only the Clarisse folder holds the leftover, so Modo's uninstall must still report
        // success.
        QCOMPARE(lines.filter("uninstallPlugin  2").size(), leftoverUndeletable ? 1 : 0);
        // Installed afresh: every shipped file, and a new journal that lists the leftover only
        // while it stays on disk, so that a later run can still remove it.
        for (const QString &folder : QStringList{clarisse, m_machine + "/Modo/Scripts/tolvan"}) {
            QVERIFY2(QFile::exists(folder + "/version.txt"), qPrintable(folder));
            QVERIFY2(QFile::exists(folder + "/manager.cfg"), qPrintable(folder));
            QVERIFY(!journalOf(folder).isEmpty());
        }
        // Order matters in this comparison: an entry kept from the uninstall comes before the
        // lines of the new install.
        QStringList expected = {clarisse + "/tolvan.py", clarisse + "/version.txt"};
        if (leftoverUndeletable)
            expected.prepend(leftover);
        QCOMPARE(journalOf(clarisse), expected);
    }

    // One label names one 3ds Max folder, but the plug-in sits in a folder per language below it.
    // The run has to find all six from the label alone and leave the other configured application
    // as it is.
    void singleUninstallOf3dsMaxVisitsSixLanguages()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"3ds", "clarisse"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("3dsmax"), sampleApplication("clarisse")}));
        QCOMPARE(app.run(), 0);
        // The file list before the run, joined into one string to be compared with the same string
        // afterwards.
        const QString clarisseBefore = filesBelow(m_machine + "/Clarisse").join(',');
        QVERIFY(QFile::remove(app.filePath("version.txt")));

        // The argument carries the application's root folder. The part from the language down to
        // "scripts/startup/tolvan" is added by the program.
        QCOMPARE(app.run({"uninstallPlugin", "3ds Max 2024 (3dsmax) " + m_machine + "/3dsMax2024"}), 0);
        QStringList journals;
        // The order of the codes matters, because the visited journals are compared as a list and
        // not as a set.
        for (const char *language : {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"}) {
            const QString folder = m_machine + "/3dsMax2024/" + language + "/scripts/startup/tolvan";
            QCOMPARE(filesBelow(folder), QStringList());
            // The emptied plug-in folder goes with its sub-folders; the folder above it stays.
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(QFileInfo(QFileInfo(folder).path()).isDir());
            journals << "\"" + folder + "/uninstall.ini\"";
        }
        // The program logs each journal's path alone in quotes. The anchors keep out other lines
        // that mention the same path, such as "could not delete" before it or "for reading,
        // ignore" behind it.
        QStringList visited = app.debugLines().filter(QRegularExpression("^\".*/uninstall.ini\"$"));
        QCOMPARE(visited, journals);
        // Only the labelled application goes; the other configured one stays installed.
        QCOMPARE(filesBelow(m_machine + "/Clarisse").join(','), clarisseBefore);
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
    }

    void labelFolderWithoutSeparatorDeletesNothing()
    {
        // SketchUp's destination is the folder itself; a bare word resolves against the
        // working directory, which must never be uninstalled.
        AppFolder &app = *m_app;
        // A complete, well-formed plug-in folder under exactly the name the label gives, so that a
        // lookup by that relative name would find a journal, a config and a file to delete.
        const QStringList planted = {"sketchupdir/uninstall.ini", "sketchupdir/manager.cfg", "sketchupdir/tolvan.rb"};
        // This entry lies inside its folder by the entry rule, as the row "relative inside" of
        // entryOfFolder shows. The rule alone would let it be deleted, so the run has to refuse
        // the folder before it reads the journal.
        QVERIFY(app.writeFile(planted[0], "sketchupdir/tolvan.rb\n"));
        QVERIFY(app.writeFile(planted[1], "cfg"));
        QVERIFY(app.writeFile(planted[2], "rb"));

        QCOMPARE(app.run({"uninstallPlugin", "SketchUp (sketchup) sketchupdir"}), 0);
        // The whole log is compared, so "begin uninstall" must be absent. logLines() keeps the
        // "Debug: " prefix that debugLines() leaves out.
        QCOMPARE(app.logLines(), QStringList({"Debug: applicationName \"sketchup\"", "Debug: path \"sketchupdir\"",
                                              "Debug: nothing to uninstall for  \"sketchupdir\""}));
        for (const QString &file : planted)
            QVERIFY2(QFile::exists(app.filePath(file)), qPrintable(file));
    }

    // An uninstall of a folder with nothing in it is a success with status 0, though both missing
    // files are reported. The two lines before "begin uninstall" come from reading the label; the
    // six after them belong to the folder itself.
    void folderWithoutJournalAndConfigLogsSixLines()
    {
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Clarisse/tolvan";
        QVERIFY(QDir().mkpath(folder));
        // The "5" in the display name has no part in the path: the folder expected below is the
        // label's folder plus "tolvan".
        QCOMPARE(app.run({"uninstallPlugin", "Clarisse 5 (clarisse) " + m_machine + "/Clarisse"}), 0);
        const QString journal = folder + "/uninstall.ini";
        QCOMPARE(app.logLines(), QStringList({
                                     "Debug: applicationName \"clarisse\"",
                                     "Debug: path \"" + m_machine + "/Clarisse\"",
                                     "Debug: begin uninstall",
                                     "Debug: \"cannot open " + journal + " for reading, ignore\"",
                                     "Debug: \"" + journal + "\"",
                                     "Debug: could not delete  \"" + journal + "\"",
                                     "Debug: could not delete  \"" + folder + "/manager.cfg\"",
                                     "Debug: uninstallPlugin  0",
                                 }));
        QVERIFY(!QFileInfo::exists(folder)); // empty, so it goes
        QVERIFY(QFileInfo(m_machine + "/Clarisse").isDir());
        QVERIFY(!QFile::exists(app.filePath("version.txt")));
    }

    // The remaining lists name neither uninstall.ini nor manager.cfg, so each row also requires
    // that both go, even with an empty journal.
    void journalReplay_data()
    {
        QTest::addColumn<QString>("journal");          // "%1" is the uninstalled folder
        QTest::addColumn<QStringList>("present");      // files below the folder before the run
        QTest::addColumn<QStringList>("remaining");    // files below the folder afterwards
        QTest::newRow("empty journal") << "" << QStringList{"a.py"} << QStringList{"a.py"};
        // An entry whose file is already gone is no failure: the run goes on to the next line,
        // logs no "could not delete" and returns 0.
        QTest::newRow("entry deleted by hand")
            << "%1/gone.py\n%1/a.py\n" << QStringList{"a.py", "b.py"} << QStringList{"b.py"};
        // The first line deletes the file and the other two find nothing, which must be treated
        // like a file deleted by hand.
        QTest::newRow("repeated entry") << "%1/a.py\n%1/a.py\n%1/a.py\n" << QStringList{"a.py"} << QStringList{};
        // The carriage return has to be cut from each line. Left in, it would be part of the name,
        // "a.py" would not be found and the file would stay.
        QTest::newRow("journal with CR LF line ends")
            << "%1/a.py\r\n%1/sub/b.py\r\n" << QStringList{"a.py", "sub/b.py", "c.py"} << QStringList{"c.py"};
        // The name is given as UTF-8 bytes. A hexadecimal escape runs on over following
        // hexadecimal digits; here the next characters are "t" and ".", which end it. A different
        // name might need the literal split at that point.
        QTest::newRow("utf-8 name") << "%1/\xc3\xa9t\xc3\xa9.py\n" << QStringList{"\xc3\xa9t\xc3\xa9.py"} << QStringList{};
    }
    void journalReplay()
    {
        QFETCH(QString, journal);
        QFETCH(QStringList, present);
        QFETCH(QStringList, remaining);
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Clarisse/tolvan";
        for (const QString &file : present)
            QVERIFY(writeBytes(folder + "/" + file, "x"));
        // Replaces each "%1" in the fetched copy, since entries have to be absolute paths in the
        // folder of this run, which is known only now.
        QVERIFY(writeBytes(folder + "/uninstall.ini", journal.replace("%1", folder).toUtf8()));
        QVERIFY(writeBytes(folder + "/manager.cfg", "cfg"));

        QCOMPARE(app.run({"uninstallPlugin", "Clarisse (clarisse) " + m_machine + "/Clarisse"}), 0);
        QCOMPARE(filesBelow(folder), remaining);
        const QStringList lines = app.debugLines();
        // Entries that name no file must stay silent; this text is expected only for a missing
        // journal or manager.cfg, and both were planted here.
        QCOMPARE(lines.filter("could not delete").size(), 0);
        QCOMPARE(lines.last(), QString("uninstallPlugin  0"));
    }

    // A rewrite of manager.cfg killed before its rename leaves a hidden temporary file of ours.
    void replacementLeftoversOfManagerCfgGo_data()
    {
        // A leftover is recognised by its full name: a leading dot, "manager.cfg.tolvan-" and
        // exactly six digits. The uninstall deletes such files without a journal line, so a wider
        // pattern would delete files that are not ours.
        QTest::addColumn<QStringList>("planted");   // beside manager.cfg after the install
        QTest::addColumn<QStringList>("remaining"); // below the folder after the uninstall
        QTest::newRow("one leftover") << QStringList{".manager.cfg.tolvan-123456"} << QStringList{};
        QTest::newRow("two leftovers") << QStringList{".manager.cfg.tolvan-000001", ".manager.cfg.tolvan-999999"}
                                       << QStringList{};
        // Each name that stays breaks one part of the pattern: five digits, a letter in the last
        // place, no leading dot, another file name. The first planted name fits and goes, which
        // shows that the others do not stop the search.
        QTest::newRow("names that are not ours")
            << QStringList{".manager.cfg.tolvan-123456", ".manager.cfg.tolvan-12345", ".manager.cfg.tolvan-12345a",
                           "manager.cfg.tolvan-123456", ".other.cfg.tolvan-123456"}
            << QStringList{".manager.cfg.tolvan-12345", ".manager.cfg.tolvan-12345a", ".other.cfg.tolvan-123456",
                           "manager.cfg.tolvan-123456"};
    }
    void replacementLeftoversOfManagerCfgGo()
    {
#ifndef Q_OS_UNIX
        QSKIP("the replacement's temporary name is Qt's own here");
#endif
        QFETCH(QStringList, planted);
        QFETCH(QStringList, remaining);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("clarisse")}));
        QCOMPARE(app.run(), 0);
        const QString folder = m_machine + "/Clarisse/tolvan";
        // Planted after the install, so the journal does not list them and the name alone decides.
        for (const QString &name : planted)
            QVERIFY(writeBytes(folder + "/" + name, "half a manager.cfg"));

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        QCOMPARE(filesBelow(folder), remaining);
        QCOMPARE(QFileInfo::exists(folder), !remaining.isEmpty()); // emptied, so it goes
    }

    // A link with our leftover's name goes as a link; what it points to stays.
    void replacementLeftoverLinkGoesAsLink()
    {
        // Deleting must act on the link itself. Following it would empty or remove a file outside
        // the plug-in folder.
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"clarisse"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("clarisse")}));
        QCOMPARE(app.run(), 0);
        const QString folder = m_machine + "/Clarisse/tolvan";
        const QString victim = m_machine + "/victim.txt";
        QVERIFY(writeBytes(victim, "not ours"));
        // The first argument is the file pointed to, the second the link that is made.
        QVERIFY(QFile::link(victim, folder + "/.manager.cfg.tolvan-123456"));

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        // Asks for the link and not for existence, because exists() follows a link and would also
        // say no for one whose target is gone.
        QVERIFY(!QFileInfo(folder + "/.manager.cfg.tolvan-123456").isSymLink());
        QCOMPARE(readBytes(victim), QByteArray("not ours"));
    }

    // SketchUp's Plugins folder is shared with other vendors: the sub-folders a deployment made
    // there, one that only an earlier version shipped among them, go once empty, and the
    // vendors' own folders stay, even empty. Also after an upgrade over a journal written
    // before folders were listed.
    void subFoldersOfASharedFolderGo_data()
    {
        // The second row takes the folder lines out of the first journal, so the upgrade has to
        // work out the sub-folders by other means than reading them there.
        QTest::addColumn<bool>("earlierJournalListsFolders");
        QTest::newRow("journal with folder lines") << true;
        QTest::newRow("journal written before folder lines") << false;
    }
    void subFoldersOfASharedFolderGo()
    {
        QFETCH(bool, earlierJournalListsFolders);
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"sketchup"}));
        // Belongs to the first version's payload only; it is deleted from the payload before the
        // second deployment.
        QVERIFY(app.writeFile("plugins/sketchup/tolvan_old/old.rb", "old"));
        const QString plugins = m_machine + "/SketchUp/Plugins";
        QVERIFY(writeBytes(plugins + "/vendor/vendor.rb", "theirs"));
        // An empty folder of another vendor is the hard case: by its content alone it looks like
        // one the uninstall emptied.
        QVERIFY(QDir().mkpath(plugins + "/vendor empty"));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("sketchup")}));
        QCOMPARE(app.run(), 0);
        const QStringList first = journalOf(plugins);
        QVERIFY(first.contains(plugins + "/tolvan_old/"));
        QVERIFY(first.contains(plugins + "/tolvan/"));
        QVERIFY(first.filter("vendor").isEmpty());
        if (!earlierJournalListsFolders) {
            // Keeps the lines whose last character is no slash, which drops the folder lines:
            // "tolvan_old/" goes and "tolvan_old/old.rb" stays.
            QStringList files = first.filter(QRegularExpression("[^/]$"));
            QVERIFY(writeBytes(plugins + "/uninstall.ini", (files.join('\n') + '\n').toUtf8()));
        }

        // The next version ships tolvan_old no more, and brings a new, empty sub-folder.
        QVERIFY(QDir(app.filePath("plugins/sketchup/tolvan_old")).removeRecursively());
        // An empty sub-folder has no file line that could imply it, so it needs a folder line of
        // its own to be removed later.
        QVERIFY(QDir().mkpath(app.filePath("plugins/sketchup/tolvan/empty")));
        // The payload's version file and the version in the settings below are raised together, so
        // that the second run is an upgrade to 5.
        QVERIFY(app.writeFile("plugins/sketchup/version.txt", "5"));
        SampleApplication sketchup = sampleApplication("sketchup");
        sketchup.version = "5";
        app.writeSettings(sampleSettings(m_machine, {sketchup}));
        QCOMPARE(app.run(), 0);
        const QStringList second = journalOf(plugins);
        // Counts, because a folder can reach the new journal twice: "tolvan" is known from the
        // earlier deployment and shipped again. "tolvan_old" is no longer shipped, so its line has
        // to be carried over.
        for (const char *folder : {"/tolvan_old/", "/tolvan/", "/tolvan/empty/"})
            QCOMPARE(second.count(plugins + folder), 1);

        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        // The Plugins folder itself is SketchUp's and stays, and both vendor folders with it, the
        // empty one too.
        QCOMPARE(foldersBelow(plugins), QStringList({plugins + "/vendor", plugins + "/vendor empty"}));
        QCOMPARE(filesBelow(plugins), QStringList{"vendor/vendor.rb"});
        // Folder lines have to pass the entry rule just like file lines, or they would be skipped
        // here and their folders left behind.
        QVERIFY(app.debugLines().filter("skipping entry").isEmpty());
    }

    // Status 2 means that an entry could not be deleted as a file. It does not mean that a file
    // stayed: that is so only in the first row, and the test splits there.
    void undeletableEntryGivesTwo_data()
    {
        QTest::addColumn<QString>("stuck");
        QTest::newRow("immutable file") << "immutable file";
        QTest::newRow("entry naming a folder") << "folder";
        QTest::newRow("name too long for the system") << "long name";
    }
    void undeletableEntryGivesTwo()
    {
        QFETCH(QString, stuck);
        const bool immutableFile = stuck == "immutable file";
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"houdini"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("houdini")}));
        QCOMPARE(app.run(), 0);
        const QString folder = m_machine + "/houdini20.0/Plugins/tolvan";
        const QStringList journal = journalOf(folder);
        // Pins what the sample installs, since the first row names one of these files and the
        // other two rows put their odd entry before them.
        QCOMPARE(journal.size(), 3);
        QString entry = folder + "/tolvan_submit.py";
        ImmutableFiles locked;
        if (!immutableFile) {
            // "toolbar" is a folder of the sample itself. The long name has 303 characters, above
            // the limit of 255 bytes common to Unix file systems, so the system refuses it before
            // looking for a file.
            entry = stuck == "folder" ? QString(folder + "/toolbar") : QString(folder + "/" + QString(300, 'n') + ".py");
            // The odd entry comes first, so the three real entries behind it go only if the run
            // continues after the failure.
            QVERIFY(writeBytes(folder + "/uninstall.ini", (entry + "\n" + journal.join('\n') + "\n").toUtf8()));
        } else if (!locked.add(entry)) {
            QSKIP(immutableUnavailable);
        }

        QCOMPARE(app.run({"uninstallAllPlugins"}), 2);
        const QStringList lines = app.debugLines();
        QCOMPARE(lines.last(), QString("uninstallPlugin  2"));
        // Holds in each row: the folder goes because it was emptied, even where an entry named it
        // wrongly as a file.
        QVERIFY(!QFileInfo::exists(folder + "/toolbar"));
        QCOMPARE(QFileInfo(folder).isDir(), immutableFile); // the file that stayed keeps its folder
        // The config goes even when a plug-in file stays behind, so a second uninstall has to work
        // without it.
        QVERIFY(!QFile::exists(folder + "/manager.cfg"));
        QVERIFY(!QFile::exists(app.filePath("pluginError.txt")));
        if (!immutableFile) {
            // A folder where a file was listed is no file of ours, and a name the system refuses
            // names no file: nothing of ours stayed.
            QVERIFY(!QFile::exists(folder + "/uninstall.ini"));
            QVERIFY(lines.filter("kept in the journal").isEmpty());
            return;
        }
        // The journal lists exactly the file that stayed, and the log names it.
        QCOMPARE(filesBelow(folder), QStringList({"tolvan_submit.py", "uninstall.ini"}));
        // The journal is rewritten and not just left alone: the two entries that were deleted are
        // no longer in it.
        QCOMPARE(journalOf(folder), QStringList{entry});
        QCOMPARE(lines.filter("kept in the journal"),
                 QStringList{"file of the plugin stayed, kept in the journal: " + debugQuoted(entry)});
        // With the system's reason, for support.
        QVERIFY2(lines.contains("cannot delete " + debugQuoted(entry) + " " + debugQuoted(systemText(EPERM))),
                 qPrintable(lines.join(QLatin1Char('\n'))));

        // Once it can go, the next uninstall removes it, and with it the journal and the folder.
        QVERIFY(locked.release());
        // The second run relies on the shortened journal alone. Without that file nothing would
        // tell it that tolvan_submit.py is ours.
        QCOMPARE(app.run({"uninstallAllPlugins"}), 0);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Files of several folders that stay, between ones that go, an entry outside the folder and
    // a repeated one: the log says each in journal order, and the journal keeps them in it.
    void filesThatStayAreSaidInJournalOrder()
    {
        AppFolder &app = *m_app;
        QVERIFY(app.copySamplePayload({"houdini"}));
        app.writeSettings(sampleSettings(m_machine, {sampleApplication("houdini")}));
        QCOMPARE(app.run(), 0);
        const QString folder = m_machine + "/houdini20.0/Plugins/tolvan";
        const QString outside = m_machine + "/elsewhere.py";
        QVERIFY(writeBytes(outside));
        QStringList journal;
        // The two levels put files into different folders, one of them nested, so a run that
        // groups its deletes by folder still has to report in journal order. The names count up as
        // numbers, so sorting them as text would give another order: f10 before f2.
        for (const QString &level : {QString("a"), QString("b/c")}) {
            for (int i = 0; i < 40; ++i) {
                const QString file = folder + "/" + level + "/f" + QString::number(i) + ".py";
                QVERIFY(writeBytes(file));
                journal.append(file);
            }
        }
        // After this insertion each later entry moves up by one: index 19 is a/f19, 20 the outside
        // file, 21 a/f20.
        journal.insert(20, outside);
        journal.insert(30, journal.at(25)); // gone by then: nothing to say
        // Taken after both insertions, which makes these a/f3, a/f20 right behind the outside
        // entry, b/c/f18 and b/c/f39, the last line. None is the repeated file, which has to be
        // deletable.
        const QStringList stuck = {journal.at(3), journal.at(21), journal.at(60), journal.last()};
        ImmutableFiles locked;
        for (const QString &file : stuck) {
            if (!locked.add(file))
                QSKIP(immutableUnavailable);
        }
        QVERIFY(writeBytes(folder + "/uninstall.ini", (journal.join('\n') + "\n").toUtf8()));

        QCOMPARE(app.run({"uninstallAllPlugins"}), 2);
        const QStringList lines = app.debugLines();
        QStringList said;
        for (const QString &line : lines) {
            if (line.startsWith("cannot delete ") || line.startsWith("skipping entry outside"))
                said.append(line);
        }
        // Built by walking the journal, so its order is the journal's: a/f3, the outside file,
        // a/f20, b/c/f18, b/c/f39. Deleted and repeated entries add nothing.
        QStringList expected;
        for (const QString &entry : journal) {
            if (entry == outside)
                expected.append("skipping entry outside the plugin folder: " + debugQuoted(entry));
            else if (stuck.contains(entry))
                expected.append("cannot delete " + debugQuoted(entry) + " " + debugQuoted(systemText(EPERM)));
        }
        QCOMPARE(said, expected);
        // The outside entry is said in the log but not kept: the rewritten journal holds just the
        // four files of ours, in their old order.
        QCOMPARE(journalOf(folder), stuck);
        QVERIFY(QFile::exists(outside));
        QVERIFY(!QFile::exists(journal.at(25)));
        // While locked, these files cannot be deleted, which would also hinder clearing away the
        // temporary folder.
        QVERIFY(locked.release());
    }

    void plantedEntriesOutsideTheFolderStay_data()
    {
        // "%1" is the Maya destination M/scripts/tolvan, "%2" the Maya folder M, "%3" a folder
        // beside M that holds the victim file.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("victim");
        QTest::newRow("absolute path elsewhere") << "%3/victim.txt" << "%3/victim.txt";
        // From M/scripts/tolvan the three steps up lead to scripts, to M and to the folder above
        // M, where "other" is the folder "%3". A plain prefix test would accept this entry.
        QTest::newRow("dot-dot out of the folder") << "%1/../../../other/victim.txt" << "%3/victim.txt";
        // Begins with the folder's path as text, but the next character is "_" and no separator.
        QTest::newRow("folder name as a prefix") << "%1_extra/victim.txt" << "%1_extra/victim.txt";
        // The tail is that of the Maya shelf, but below the neighbour folder and not below the M
        // that this destination belongs to.
        QTest::newRow("shelf of another folder")
            << "%3/prefs/shelves/shelf_Marlstone.mel" << "%3/prefs/shelves/shelf_Marlstone.mel";
        // Starts with the one path outside the folder that is allowed. The first step up cancels
        // the file name, and the next three lead to the folder above M, so the shelf has to match
        // as a whole and not as a prefix.
        QTest::newRow("dot-dot behind the shelf path")
            << "%2/prefs/shelves/shelf_Marlstone.mel/../../../../other/victim.txt" << "%3/victim.txt";
        QTest::newRow("shelf folder, other file") << "%2/prefs/shelves/other.mel" << "%2/prefs/shelves/other.mel";
        // Names a folder that holds the plug-in folder. The victim is a file in it, to show that
        // nothing below the named folder is deleted either.
        QTest::newRow("the folder's parent") << "%2/scripts" << "%2/scripts/userSetup.py";
        QTest::newRow("relative path") << "other/victim.txt" << "%3/victim.txt";
        // As text this entry lies inside the folder, so the entry rule alone accepts it. The run
        // has to notice the link on the way and refuse it with the same log line.
        QTest::newRow("through a planted folder link") << "%1/linked/victim.txt" << "%3/victim.txt";
        // Cleaned, the entry is inside; the kernel resolves the raw one through the link.
        QTest::newRow("dot-dot behind a planted link") << "%1/p1/linked/../../victim.txt" << "%3/../../victim.txt";
    }
    void plantedEntriesOutsideTheFolderStay()
    {
        QFETCH(QString, entry);
        QFETCH(QString, victim);
        AppFolder &app = *m_app;
        const QString maya = m_machine + "/maya/2024";
        const QString folder = maya + "/scripts/tolvan";
        const QString other = m_machine + "/maya/other";
        // Not QString::arg: it fills the lowest marker present, whatever its number.
        for (QString *text : {&entry, &victim})
            text->replace("%1", folder).replace("%2", maya).replace("%3", other);
        const QString own = folder + "/tolvan.py";
        const QString shelf = maya + "/prefs/shelves/shelf_Marlstone.mel";
        for (const QString &file : QStringList{victim, own, shelf})
            QVERIFY(writeBytes(file, "x"));
        QVERIFY(QDir().mkpath(folder + "/p1"));
        // The planted entry stands between two that must go. The shelf behind it shows that the
        // run carries on after a refusal, and that the one allowed path outside the folder still
        // works.
        QVERIFY(writeBytes(folder + "/uninstall.ini", (own + "\n" + entry + "\n" + shelf + "\n").toUtf8()));
        QVERIFY(QFile::link(other, folder + "/linked"));
        // Used by the last row. As text, "p1/linked/../../victim.txt" is "victim.txt" in the
        // plug-in folder. The kernel follows the link to "other" first and then goes up twice, to
        // the machine folder, where the victim lies.
        QVERIFY(QFile::link(other, folder + "/p1/linked"));

        // Relative entries would resolve against the working directory.
        QCOMPARE(app.run({"uninstallPlugin", "Maya 2024 (maya) " + maya}, m_machine + "/maya"), 0);
        QVERIFY2(QFile::exists(victim), qPrintable(victim));
        QVERIFY(!QFile::exists(own));
        QVERIFY(!QFile::exists(shelf));
        // A refused entry is not kept, so the journal goes as if all its lines had been dealt
        // with, and the status stays 0.
        QVERIFY(!QFile::exists(folder + "/uninstall.ini"));
        const QStringList lines = app.debugLines();
        // Exactly one refusal, with the entry as written and not in a cleaned form.
        QCOMPARE(lines.filter("skipping entry"), QStringList{"skipping entry outside the plugin folder: \"" + entry + "\""});
        QCOMPARE(lines.last(), QString("uninstallPlugin  0"));
    }

    // A sub-folder swapped with a link to an outside folder in a loop while the uninstall runs:
    // the check and the delete act on the same folder, so no run deletes anything outside.
    void subFolderSwappedWithALinkDuringUninstall()
    {
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Clarisse/tolvan";
        const QString outside = m_machine + "/outside";
        // Many files make the run long enough for swaps to fall between its steps. A short journal
        // could be finished before the first swap.
        const int files = 400;
        QList<int> outsideDeleted;
        int insideDeleted = 0;
        for (int run = 0; run < 6; ++run) {
            // Clears what the last run left, including links and a sub-folder that may have ended
            // under the other name.
            QDir(m_machine).removeRecursively();
            QByteArray journal;
            for (int i = 0; i < files; ++i) {
                const QString name = QString("/f%1.py").arg(i);
                QVERIFY(writeBytes(folder + "/sub" + name));
                // The same names as inside, so that a delete led through the link would hit a real
                // file and be counted.
                QVERIFY(writeBytes(outside + name));
                journal += (folder + "/sub" + name + "\n").toUtf8();
            }
            QVERIFY(writeBytes(folder + "/uninstall.ini", journal));
            QVERIFY(QFile::link(outside, folder + "/swap"));
            Swapper swapper(folder + "/sub", folder + "/swap");
            QVERIFY(swapper.isRunning());
            const int status = app.run({"uninstallPlugin", ClarisseLabel + m_machine + "/Clarisse"});
            // Stopped before anything is counted or checked, since the names would otherwise still
            // change during the count.
            swapper.stop();
            QCOMPARE(status, 0);
            outsideDeleted << files - filesBelow(outside).size();
            // Counts below the whole plug-in folder, because the real sub-folder can be left under
            // either name, "sub" or "swap".
            insideDeleted += files - filesBelow(folder).size();
        }
        QCOMPARE(outsideDeleted, QList<int>({0, 0, 0, 0, 0, 0}));
        // Guards against an empty pass: a run that met the link each time, or deleted nothing at
        // all, would also leave the outside folder whole.
        QVERIFY(insideDeleted > 0); // the swapping did leave the uninstall its own folder at times
    }

    // The plug-in folder is ours and never a link: one planted there leads the uninstall nowhere.
    void folderThatIsALinkIsNotUninstalled()
    {
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Clarisse/tolvan";
        const QString target = m_machine + "/elsewhere";
        const QStringList victims = {"manager.cfg", "uninstall.ini", "secret.txt", "sub/secret.txt"};
        // The entries are written with the link's path, so as text they lie inside the plug-in
        // folder. Only the refusal to go through the link protects the files.
        QVERIFY(writeBytes(target + "/uninstall.ini", (folder + "/secret.txt\n" + folder + "/sub/secret.txt\n").toUtf8()));
        // All victims but the second, the journal: it was just written with its entries and would
        // be overwritten here.
        for (const QString &victim : victims.mid(0, 1) + victims.mid(2))
            QVERIFY(writeBytes(target + "/" + victim));
        // QFile::link does not create missing folders, so the link's parent has to be there first.
        QVERIFY(QDir().mkpath(m_machine + "/Clarisse"));
        QVERIFY(QFile::link(target, folder));

        QCOMPARE(app.run({"uninstallPlugin", ClarisseLabel + m_machine + "/Clarisse"}), 0);
        for (const QString &victim : victims)
            QVERIFY2(QFile::exists(target + "/" + victim), qPrintable(victim));
        QVERIFY(QFileInfo(folder).isSymLink());
        const QString journal = folder + "/uninstall.ini";
        // Skips the two lines about the label. The rest is the same as for an empty folder: seen
        // through the link, neither journal nor config counts as present. Unlike an empty folder,
        // the link itself stays.
        QCOMPARE(app.debugLines().mid(2), QStringList({
                                              "begin uninstall",
                                              "\"cannot open " + journal + " for reading, ignore\"",
                                              "\"" + journal + "\"",
                                              "could not delete  \"" + journal + "\"",
                                              "could not delete  \"" + folder + "/manager.cfg\"",
                                              "uninstallPlugin  0",
                                          }));
    }

    // A journal that is no regular file is never followed, never read line by line into the
    // log, and never waited for.
    void journalThatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a private file") << "link";
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO") << "fifo";
    }
    void journalThatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        AppFolder &app = *m_app;
        const QString folder = m_machine + "/Clarisse/tolvan";
        const QString journal = folder + "/uninstall.ini";
        const QString secret = m_machine + "/private/shadow";
        // The second line is a proper entry for a.py. If the link were followed, a.py would be
        // deleted and the first line would show up in the log as a skipped entry, so either sign
        // gives the fault away.
        QVERIFY(writeBytes(secret, "root:secret-hash\n" + folder.toUtf8() + "/a.py\n"));
        QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Written before the journal is planted, so that the plug-in folder exists for the link,
        // the folder or the FIFO.
        QVERIFY(writeBytes(folder + "/a.py"));
        if (kind == "link")
            QVERIFY(QFile::link(secret, journal));
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(journal));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0666), 0);

        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does here. That the run comes back at all is the check for that row.
        QCOMPARE(app.run({"uninstallPlugin", ClarisseLabel + m_machine + "/Clarisse"}), 0);
        const QStringList lines = app.debugLines();
        QVERIFY(lines.contains("\"cannot open " + journal + " for reading, ignore\""));
        QVERIFY(lines.filter("secret").isEmpty());
        QVERIFY(lines.filter("skipping entry").isEmpty());
        QVERIFY(QFile::exists(folder + "/a.py"));
        QCOMPARE(readBytes(secret).left(4), QByteArray("root"));
        // A link or FIFO at the journal's name is ours to remove, and so is an empty folder
        // there, with the other folders the uninstall leaves empty.
        QVERIFY(!QFileInfo::exists(journal) && !QFileInfo(journal).isSymLink());
    }

    // Tests the rule on text alone: no file in these rows has to exist. The entry's own components
    // must be plain, while the folder part may differ in doubled or trailing separators.
    void entryOfFolder_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("belongs");
        QTest::newRow("file in the folder") << "/a/tolvan/f.py" << "/a/tolvan" << true;
        QTest::newRow("file in a sub-folder") << "/a/tolvan/s/f.py" << "/a/tolvan" << true;
        // Only the lexical form counts: the kernel resolves "..", through whatever link lies before it.
        QTest::newRow("dot-dot that stays inside") << "/a/tolvan/s/../f.py" << "/a/tolvan" << false;
        QTest::newRow("dot-dot behind a link") << "/a/tolvan/p1/p2/link/../../../secret.txt" << "/a/tolvan" << false;
        QTest::newRow("dot component") << "/a/tolvan/./f.py" << "/a/tolvan" << false;
        QTest::newRow("empty component below") << "/a/tolvan/s//f.py" << "/a/tolvan" << false;
        // A trailing slash marks a folder line, and for a sub-folder it is accepted. For the
        // plug-in folder itself it is not, as a row below shows.
        QTest::newRow("folder line of a sub-folder") << "/a/tolvan/s/" << "/a/tolvan" << true;
        QTest::newRow("folder line with dot-dot") << "/a/tolvan/s/../" << "/a/tolvan" << false;
        // The folder named in another form of its separators is the same folder.
        QTest::newRow("doubled separator above") << "/a//tolvan/f.py" << "/a/tolvan" << true;
        QTest::newRow("folder with a doubled separator") << "/a/tolvan/f.py" << "/a//tolvan" << true;
        QTest::newRow("folder with two trailing separators") << "/a/tolvan/f.py" << "/a/tolvan//" << true;
        QTest::newRow("doubled separator after the folder") << "/a/tolvan//f.py" << "/a/tolvan" << true;
        QTest::newRow("Maya shelf of a folder with a doubled separator")
            << "/u/maya/2024/prefs/shelves/shelf_Marlstone.mel" << "/u/maya/2024//scripts/tolvan" << true;
        QTest::newRow("Revit manifest of a folder with a trailing separator")
            << "/r/2024/TolvanRevitUpload.addin" << "/r/2024/Plugins/tolvan/" << true;
        // The folder is not cleaned before comparing, so "/a/x/../tolvan/" and "/a/tolvan" count
        // as different. The next row shows that an entry written with the same unclean prefix does
        // belong.
        QTest::newRow("folder written unclean, entry cleaned") << "/a/tolvan/f.py" << "/a/x/../tolvan/" << false;
        QTest::newRow("folder written unclean, entry as composed") << "/a/x/../tolvan//f.py" << "/a/x/../tolvan/" << true;
        QTest::newRow("folder with trailing separator") << "/a/tolvan/f.py" << "/a/tolvan/" << true;
        QTest::newRow("the folder itself") << "/a/tolvan" << "/a/tolvan" << false;
        QTest::newRow("the folder with a slash") << "/a/tolvan/" << "/a/tolvan" << false;
        QTest::newRow("name prefix") << "/a/tolvan2/f.py" << "/a/tolvan" << false;
        QTest::newRow("dot-dot out") << "/a/tolvan/../f.py" << "/a/tolvan" << false;
        QTest::newRow("empty entry") << "" << "/a/tolvan" << false;
        QTest::newRow("relative inside") << "m/tolvan/f.py" << "m/tolvan" << true;
        QTest::newRow("relative out") << "../m/tolvan/f.py" << "m/tolvan" << false;
        QTest::newRow("absolute against relative") << "/m/tolvan/f.py" << "m/tolvan" << false;
        // The root already ends in its separator, so adding another before comparing would look
        // for "//f.py" and miss.
        QTest::newRow("root folder") << "/f.py" << "/" << true;
        // The allowed shelf path comes from the folder: cut at "/scripts",
        // "/u/maya/2024/scripts/tolvan" gives "/u/maya/2024", and
        // "/prefs/shelves/shelf_Marlstone.mel" is added to it.
        QTest::newRow("Maya shelf") << "/u/maya/2024/prefs/shelves/shelf_Marlstone.mel" << "/u/maya/2024/scripts/tolvan"
                                    << true;
        // The manifest lies two levels above the plug-in folder, beside "Plugins":
        // "/r/2024/Plugins/tolvan" allows it in "/r/2024" and, as the next row shows, not in the
        // folder of another year.
        QTest::newRow("Revit manifest") << "/r/2024/TolvanRevitUpload.addin" << "/r/2024/Plugins/tolvan" << true;
        QTest::newRow("Revit manifest of another folder")
            << "/r/2023/TolvanRevitUpload.addin" << "/r/2024/Plugins/tolvan" << false;
        QTest::newRow("Revit manifest reached by dot-dot")
            << "/r/2024/Plugins/../TolvanRevitUpload.addin" << "/r/2024/Plugins/tolvan" << false;
        QTest::newRow("Maya shelf of a sub-folder's journal line")
            << "/u/maya/2024/prefs/shelves/shelf_Marlstone.mel" << "/u/maya/2024/scripts/tolvan/icons" << true;
        // The folder holds "/scripts" twice. The cut at the last one leaves "/u/scripts/maya",
        // which gives this entry; a cut at the first would leave "/u", the path the next row
        // refuses.
        QTest::newRow("shelf cut at the last /scripts")
            << "/u/scripts/maya/prefs/shelves/shelf_Marlstone.mel" << "/u/scripts/maya/scripts/tolvan" << true;
        QTest::newRow("shelf cut at an earlier /scripts")
            << "/u/prefs/shelves/shelf_Marlstone.mel" << "/u/scripts/maya/scripts/tolvan" << false;
        QTest::newRow("shelf of a folder without /scripts")
            << "/a/tolvan/prefs/shelves/shelf_Marlstone.mel" << "/a/tolvan" << true;
        QTest::newRow("shelf name below another folder")
            << "/v/prefs/shelves/shelf_Marlstone.mel" << "/u/maya/2024/scripts/tolvan" << false;
        QTest::newRow("other shelf file") << "/u/maya/2024/prefs/shelves/shelf_Other.mel" << "/u/maya/2024/scripts/tolvan"
                                          << false;
#ifdef Q_OS_WIN
        // Says whether case and backslashes are ignored, as Windows does with paths. Elsewhere
        // "F.py" and "f.py" are two files and a backslash is an ordinary character in a name, so
        // the same rows expect the opposite.
        const bool windowsFormIsSame = true;
#else
        const bool windowsFormIsSame = false;
#endif
        QTest::newRow("folder in other case") << "/A/TOLVAN/f.py" << "/a/tolvan" << windowsFormIsSame;
        QTest::newRow("folder with backslashes") << "C:/a/tolvan/f.py" << "C:\\a\\tolvan" << windowsFormIsSame;
        QTest::newRow("entry with backslashes") << "C:\\a\\tolvan\\f.py" << "C:/a/tolvan/" << windowsFormIsSame;
        QTest::newRow("network share with backslashes")
            << "//server/share/tolvan/f.py" << "\\\\server\\share\\tolvan" << windowsFormIsSame;
        // On Windows a leading "//" names a network share, elsewhere it is the root.
        QTest::newRow("network share against a rooted folder")
            << "/server/share/tolvan/f.py" << "//server/share/tolvan" << !windowsFormIsSame;
        QTest::newRow("folder with backslashes and another case")
            << "C:/a/tolvan/f.py" << "c:\\A\\Tolvan\\" << windowsFormIsSame;
        QTest::newRow("shelf in other case") << "/U/MAYA/2024/PREFS/SHELVES/SHELF_MARLSTONE.MEL"
                                             << "/u/maya/2024/scripts/tolvan" << windowsFormIsSame;
    }
    void entryOfFolder()
    {
        QFETCH(QString, entry);
        QFETCH(QString, folder);
        QFETCH(bool, belongs);
        QCOMPARE(deploy::isEntryOfFolder(entry, folder), belongs);
    }

private:
    // Declared before m_machine, because members are initialised in the order of declaration and
    // the reference below is taken from this object.
    FreshAppFolder m_app;
    // Bound once, when the test object is made, yet valid for each test: it refers to the string
    // held by m_app and not to a copy, so it shows the folder that the last reset() set.
    const QString &m_machine = m_app.machine(); // of the current test function
};

// Creates a QCoreApplication and no GUI, so the tests need no display. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Uninstall)
#include "tst_uninstall.moc"
