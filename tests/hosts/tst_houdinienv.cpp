// The HOUDINI_PATH line under the marker in houdini.env: appended once, kept current,
// replaced for another folder, and never broken by a failure or a hostile folder.

#include "installer/hosts/houdinienv.h"
#include "tests/hosts/hostfixtures.h"

#include <QtTest>

namespace {

// "&" keeps Houdini's standard path behind ours.
QByteArray envLine(const QByteArray &folder)
{
    // There is no line break at the end; callers add it. Rows that expect the line without "&"
    // have to spell it out instead of calling this.
    return "HOUDINI_PATH = \"" + folder + ";$HOUDINI_PATH;&\"";
}

} // namespace

// The tests run editHoudiniEnv on a real file and compare every byte. It returns 0 when the file
// is as wanted, whether or not it had to write, and 1 when it refuses the folder or cannot open
// the file. In the failing cases the old content must survive.
class tst_HoudiniEnv : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, so the missing-file rows really start without houdini.env. Its
    // folder is made here because they expect just the file to be created.
    void init()
    {
        m_root.reset(new QTemporaryDir);
        QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
        m_envFile = m_root->path() + "/houdini20.0/houdini.env";
        QVERIFY(QDir().mkpath(m_root->path() + "/houdini20.0"));
    }

    void edit_data()
    {
        // Decides whether "before" is written at all; without it a missing file could not be told
        // from an empty one.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("after");
        // The leading line feed gives an empty line after a finished line, or ends an open one.
        // The same bytes are appended in both cases, so the next two rows share this block.
        const QByteArray block = "\n#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\n";
        QTest::newRow("missing file is created") << false << QByteArray() << "/h/Plugins/tolvan" << block;
        QTest::newRow("user file with final line break")
            << true << QByteArray("JOB = /jobs\n") << "/h/Plugins/tolvan" << "JOB = /jobs\n" + block;
        QTest::newRow("last line without line break")
            << true << QByteArray("JOB = /jobs") << "/h/Plugins/tolvan" << "JOB = /jobs" + block;
        // The block keeps its plain line feeds even in a CR LF file; neither side is converted to
        // the other.
        QTest::newRow("CR LF lines kept byte for byte")
            << true << QByteArray("A = 1\r\n") << "/h/Plugins/tolvan" << "A = 1\r\n" + block;
        // The line right after the marker is the remembered one. It is rewritten where it stands,
        // so MINE = 1 keeps its place behind it.
        QTest::newRow("other folder replaces the remembered line")
            << true << "JOB = /jobs\n#tolvan_installed\n" + envLine("/old/tolvan") + "\nMINE = 1\n"
            << "/h/Plugins/tolvan" << "JOB = /jobs\n#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\nMINE = 1\n";
        // The remembered line is X = 1, and its text is replaced throughout the file, also as a
        // part of another line: "Y = 1; X = 1" changes in its second half.
        QTest::newRow("replacement reaches every copy of the old line")
            << true << QByteArray("#tolvan_installed\nX = 1\nY = 1; X = 1\n") << "/new"
            << "#tolvan_installed\n" + envLine("/new") + "\nY = 1; " + envLine("/new") + "\n";
        // The line after the first marker is itself a marker. Were it taken as the remembered
        // line, the replacement would overwrite both markers.
        QTest::newRow("repeated markers: first line without the marker")
            << true << "#tolvan_installed\n#tolvan_installed\n" + envLine("/old") + "\n" << "/new"
            << "#tolvan_installed\n#tolvan_installed\n" + envLine("/new") + "\n";
        // The line before it already gives the value its "&".
        QTest::newRow("empty line after the marker appends a new block")
            << true << "#tolvan_installed\n\n" + envLine("/new") + "\n" << "/new"
            << "#tolvan_installed\n\n" + envLine("/new") + "\n\n#tolvan_installed\nHOUDINI_PATH = \"/new;$HOUDINI_PATH\"\n";
        // No line follows the marker, so there is nothing to rewrite. The old marker stays and a
        // complete block goes behind it.
        QTest::newRow("marker as last line appends a new block")
            << true << QByteArray("#tolvan_installed\n") << "/new"
            << "#tolvan_installed\n\n#tolvan_installed\n" + envLine("/new") + "\n";
        // An empty folder is not refused; the value then begins with the separator.
        QTest::newRow("empty folder") << false << QByteArray() << QString()
                                      << QByteArray("\n#tolvan_installed\nHOUDINI_PATH = \";$HOUDINI_PATH;&\"\n");
        // The folder is already right, so comparing folders would not be enough: the whole line
        // has to match the form wanted now.
        QTest::newRow("earlier line without the standard path is upgraded")
            << true << QByteArray("JOB = /jobs\n#tolvan_installed\nHOUDINI_PATH = \"/h/Plugins/tolvan;$HOUDINI_PATH\"\nMINE = 1\n")
            << "/h/Plugins/tolvan" << "JOB = /jobs\n#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\nMINE = 1\n";
        // Houdini's start-up breaks on a second "&" in its path.
        const QByteArray plainBlock = "\n#tolvan_installed\nHOUDINI_PATH = \"/h/Plugins/tolvan;$HOUDINI_PATH\"\n";
        QTest::newRow("value holding & already: ours without it")
            << true << QByteArray("HOUDINI_PATH = \"/studio/tools;&\"\n") << "/h/Plugins/tolvan"
            << "HOUDINI_PATH = \"/studio/tools;&\"\n" + plainBlock;
        // The second line takes in the first value, so the path becomes /a:&;/b and still holds
        // "&". This also covers an unquoted value and a colon as separator.
        QTest::newRow("& reached through $HOUDINI_PATH")
            << true << QByteArray("HOUDINI_PATH = /a:&\nHOUDINI_PATH=\"$HOUDINI_PATH;/b\"\n") << "/h/Plugins/tolvan"
            << "HOUDINI_PATH = /a:&\nHOUDINI_PATH=\"$HOUDINI_PATH;/b\"\n" + plainBlock;
        // The second line replaces the path with /b and the earlier "&" is lost, so our line has
        // to bring its own.
        QTest::newRow("a later value without $HOUDINI_PATH drops the &")
            << true << QByteArray("HOUDINI_PATH = \"/a;&\"\nHOUDINI_PATH = \"/b\"\n") << "/h/Plugins/tolvan"
            << "HOUDINI_PATH = \"/a;&\"\nHOUDINI_PATH = \"/b\"\n" + block;
        QTest::newRow("& in a comment or another setting is none")
            << true << QByteArray("#HOUDINI_PATH = \"/a;&\"\nHOUDINI_OTLSCAN_PATH = \"/o;&\"\n") << "/h/Plugins/tolvan"
            << "#HOUDINI_PATH = \"/a;&\"\nHOUDINI_OTLSCAN_PATH = \"/o;&\"\n" + block;
        // The line was right when written, but the path it extends now holds "&". A run for the
        // same folder must notice that and rewrite it.
        QTest::newRow("installed line loses its & when the value before gained one")
            << true << "HOUDINI_PATH = \"/s;&\"\n#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\nMINE = 1\n"
            << "/h/Plugins/tolvan"
            << QByteArray("HOUDINI_PATH = \"/s;&\"\n#tolvan_installed\nHOUDINI_PATH = \"/h/Plugins/tolvan;$HOUDINI_PATH\"\nMINE = 1\n");
        // Settings are read from top to bottom, so what counts is the path as it stands before our
        // line. Counting the later "&" would wrongly take ours away.
        QTest::newRow("& set after our line is not what ours extends")
            << true << "#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\nHOUDINI_PATH = \"/late;&\"\n"
            << "/h/Plugins/tolvan"
            << "#tolvan_installed\n" + envLine("/h/Plugins/tolvan") + "\nHOUDINI_PATH = \"/late;&\"\n";
        // The expected bytes come from a UTF-8 literal, so the folder must be written as UTF-8
        // whatever the system's own encoding is.
        QTest::newRow("non-ASCII folder") << false << QByteArray() << QString::fromUtf8("/Jörg/日本/tolvan")
                                          << "\n#tolvan_installed\n" + envLine("/Jörg/日本/tolvan") + "\n";
    }
    void edit()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QString, folder);
        QFETCH(QByteArray, after);
        if (exists)
            QVERIFY(writeBytes(m_envFile, before));
        LogCapture log;
        QCOMPARE(hosts::editHoudiniEnv(folder, m_envFile), 0);
        // A successful edit logs nothing, in the creating and appending rows as well as in the
        // rewriting ones.
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(readBytes(m_envFile), after);
    }

    void secondRunLeavesFileUntouched_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("folder");
        QTest::newRow("created by the first run") << QByteArray() << "/h/Plugins/tolvan";
        QTest::newRow("user lines around the block") << QByteArray("A = 1\r\nB = 2") << "/h/Plugins/tolvan";
        QTest::newRow("empty folder") << QByteArray("A = 1\n") << QString();
        // The first run writes our line without "&". The second must see that this is still the
        // right form here and not upgrade it like an earlier install's line.
        QTest::newRow("value holding & already") << QByteArray("HOUDINI_PATH = \"/s;&\"\n") << "/h/Plugins/tolvan";
    }
    void secondRunLeavesFileUntouched()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, folder);
        // An empty "before" means no file at all, so the first run has to create it.
        if (!before.isEmpty())
            QVERIFY(writeBytes(m_envFile, before));
        QCOMPARE(hosts::editHoudiniEnv(folder, m_envFile), 0);
        const QByteArray first = readBytes(m_envFile);
        // Ageing the file before taking its stamp makes a second write show, even if it follows
        // within the clock's resolution.
        QVERIFY(ageFile(m_envFile));
        const QString stamp = modificationStamp(m_envFile);

        QCOMPARE(hosts::editHoudiniEnv(folder, m_envFile), 0);
        QCOMPARE(readBytes(m_envFile), first);
        QCOMPARE(modificationStamp(m_envFile), stamp);
    }

    void refusedFolders_data()
    {
        QTest::addColumn<QString>("folder");
        // The quote would end the value early and leave the rest of the folder name as loose text
        // on the line.
        QTest::newRow("double quote") << "/h/x\";$HOME\"";
        // The text after the line feed would become a setting of its own in houdini.env.
        QTest::newRow("line feed") << "/h/x\nHOUDINI_OTLSCAN_PATH = /evil";
        QTest::newRow("carriage return") << "/h/x\rEVIL = 1";
        QTest::newRow("semicolon") << "/h/x;/evil/otls";
    }
    void refusedFolders()
    {
        QFETCH(QString, folder);
        // A remembered line is present, so the first call below would rewrite it if the folder
        // were accepted. The second call covers a file that does not exist.
        const QByteArray before = "#tolvan_installed\n" + envLine("/old") + "\n";
        QVERIFY(writeBytes(m_envFile, before));
        // Its parent folder is missing too, so the second call would fail in any case. The logged
        // refusal shows that the folder was checked before the file was touched.
        const QString missingFile = m_root->path() + "/other/houdini.env";

        LogCapture log;
        QCOMPARE(hosts::editHoudiniEnv(folder, m_envFile), 1);
        QCOMPARE(hosts::editHoudiniEnv(folder, missingFile), 1);
        QString quoted = folder;
        // Builds the folder as it appears in the log, with quotes and line breaks escaped. The
        // order of the replacements does not matter, as no row holds a backslash or a quote next
        // to a line break.
        quoted.replace('"', "\\\"").replace('\n', "\\n").replace('\r', "\\r");
        // A semicolon would split the folder into two search-path entries.
        const QString reason = folder.contains(';') ? "a semicolon" : "a double quote or line break";
        const QString line = "Refusing Houdini folder with " + reason + ": \"" + quoted + "\"";
        // One line for each of the two calls, and nothing else.
        QCOMPARE(log.lines(), QStringList({line, line}));
        QCOMPARE(readBytes(m_envFile), before);
        QVERIFY(!QFile::exists(missingFile));
    }

    void unwritableFileIsLeftAsItWas()
    {
        const QByteArray before = "A = 1\n#tolvan_installed\n" + envLine("/old") + "\n";
        QVERIFY(writeBytes(m_envFile, before));
        ImmutableFiles locked;
        if (!locked.add(m_envFile))
            QSKIP(immutableUnavailable);

        LogCapture log;
        QCOMPARE(hosts::editHoudiniEnv("/new", m_envFile), 1);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        // Just the beginning of the message is fixed; whatever follows the opening quote is shown
        // if the check fails but not compared.
        QVERIFY2(lines.first().startsWith("Could not open target file \""), qPrintable(lines.first()));
        QCOMPARE(readBytes(m_envFile), before);
    }

    void unopenableFileFailsQuietly()
    {
        QVERIFY(QDir().mkpath(m_envFile)); // a folder in its place cannot be opened, even by root
        LogCapture log;
        QCOMPARE(hosts::editHoudiniEnv("/new", m_envFile), 1);
        // This failure is told by the return value alone, unlike the unwritable file above, which
        // must log one line.
        QCOMPARE(log.lines(), QStringList());
        // The folder must still be there, not replaced by a new file.
        QVERIFY(QFileInfo(m_envFile).isDir());
    }

    // Appending and rewriting are separate cases of the edit, and both have to keep the
    // permissions.
    void replacementKeepsPermissions_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("append") << QByteArray("A = 1\n");
        QTest::newRow("rewrite") << "#tolvan_installed\n" + envLine("/old") + "\n";
    }
    void replacementKeepsPermissions()
    {
        QFETCH(QByteArray, before);
        QVERIFY(writeBytes(m_envFile, before));
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        // Set after the file is written, so they are the ones the edit finds.
        QVERIFY(QFile::setPermissions(m_envFile, permissions));
        QCOMPARE(hosts::editHoudiniEnv("/new", m_envFile), 0);
        // Holds for both rows and shows that the file was really changed; an untouched file would
        // keep its permissions anyway.
        QVERIFY(readBytes(m_envFile).endsWith(envLine("/new") + "\n"));
        QCOMPARE(QFile::permissions(m_envFile) & QFile::Permissions(0x7077), permissions); // owner, group, other
    }

private:
    QScopedPointer<QTemporaryDir> m_root;
    QString m_envFile;
};

// No window system is needed: the macro sets up a QCoreApplication.
QTEST_GUILESS_MAIN(tst_HoudiniEnv)
#include "tst_houdinienv.moc"
