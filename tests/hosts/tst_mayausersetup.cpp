// Merging the plug-in's start-up block into Maya's userSetup.py: first integration, the
// three kinds of update, the block from its template, the failures, and the Python that Maya
// will run for awkward folders.

#include "installer/hosts/mayausersetup.h"
#include "tests/hosts/hostfixtures.h"

#include <QtTest>

namespace {

// A block in the shape the merge relies on: marker, path line with a placeholder.
const QByteArray SimpleBlock = "#tolvan_installed\n"
                               "import sys\n"
                               "    sys.path.append( importable_path(u'__scriptpath__'))\n"
                               "print(u'__scriptPath__', u'__ScriptPath__')\n";

// An already integrated start-up file in the older layout: the marker, the path line and a
// deferred searchTab() call, set between two lines of the user's own. Those outer lines let a test
// see that an update stays inside the block.
const QByteArray OldStyleUserSetup = "import os\n"
                                     "#tolvan_installed\n"
                                     "sys.path.append( importable_path(u'/old/scripts/tolvan'))\n"
                                     "maya.utils.executeDeferred(\"searchTab()\")\n"
                                     "print('after')\n";

// Builds the expected block by swapping the folder in for the three spellings of the placeholder,
// since the replacement is case-sensitive and each spelling needs its own pass. It does no
// escaping, so the caller has to pass text that can stand in a Python literal as it is. The block
// is taken by value because replace() changes the array in place.
QByteArray filledWith(QByteArray block, const QString &escapedFolder)
{
    const QByteArray folder = escapedFolder.toUtf8();
    return block.replace("__scriptpath__", folder).replace("__scriptPath__", folder).replace("__ScriptPath__", folder);
}

// Reads the block from the sample payload, for the tests that depend on what SimpleBlock lacks:
// the shelf call and the code that turns the folder into an importable path.
QByteArray shippedBlock()
{
    return readBytes(QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/maya_ML3/maya2024/tolvan_userSetup.py");
}

// The folder where copyMayaUserSetup looks for a template when the block file is missing. It hangs
// on the test program's own location, so a template written here outlives the temporary folder and
// has to be removed by the test that wrote it.
QString templateFolder(const QString &year)
{
    return QCoreApplication::applicationDirPath() + "/plugins/maya_ML3/maya" + year;
}

// Parses the file with Python 3 and runs it with stand-ins for Maya's modules. Prints, as
// JSON, the value of the string literal given to importable_path, what the block appended
// to sys.path, whether the shelf was set up and whether the user's own code ran.
const char PythonCheck[] = R"(
import ast, json, sys, types
source = open(sys.argv[1], encoding='utf-8').read()
literals = [node.args[0].value for node in ast.walk(ast.parse(source))
            if isinstance(node, ast.Call) and getattr(node.func, 'id', None) == 'importable_path'
            and node.args and isinstance(node.args[0], ast.Constant)]
calls = []
maya = types.ModuleType('maya')
maya.utils = types.ModuleType('maya.utils')
maya.utils.executeDeferred = lambda function: function()
shelf = types.ModuleType('tolvanshelf')
shelf.init = lambda: calls.append('init')
sys.modules.update({'maya': maya, 'maya.utils': maya.utils, 'tolvanshelf': shelf})
before = list(sys.path)
scope = {'__name__': '__main__'}
exec(compile(source, sys.argv[1], 'exec'), scope)
print(json.dumps({'literals': literals, 'added': [p for p in sys.path if p not in before],
                  'shelf': calls, 'user': scope.get('USER_SETTING')}))
)";

} // namespace

// Each test puts a block file into a destination folder, calls copyMayaUserSetup and then compares
// the return value (0 or 1), the exact log lines and the bytes of userSetup.py one level above the
// destination. The log tells the paths apart: a first integration reports success, while an update
// or a run with nothing to do logs no line.
class tst_MayaUserSetup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files left by the one before.
    void init()
    {
        // Dropping the old QTemporaryDir also deletes its folder from disk.
        m_root.reset(new QTemporaryDir);
        QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
    }

    // The file counts as integrated only if a path line follows the marker. The last two rows each
    // break one half of that rule, so they get the whole block appended although the marker is
    // already there.
    void firstIntegrationAppendsFilledBlock_data()
    {
        QTest::addColumn<bool>("userFileExists");
        QTest::addColumn<QByteArray>("userContent");
        QTest::newRow("no userSetup.py") << false << QByteArray();
        QTest::newRow("user file ending in a line break") << true << QByteArray("import maya.cmds\n");
        // No line break is put in between: the result starts with "x = 1#tolvan_installed", which
        // Python reads as the assignment followed by a comment.
        QTest::newRow("last line without line break") << true << QByteArray("x = 1");
        QTest::newRow("CR LF lines kept byte for byte") << true << QByteArray("a = 1\r\nb = 2\r\n");
        QTest::newRow("marker without a path line") << true << QByteArray("#tolvan_installed\nprint(1)\n");
        QTest::newRow("path line before the marker") << true
            << QByteArray("sys.path.append( importable_path(u'/x'))\n#tolvan_installed\n");
    }
    void firstIntegrationAppendsFilledBlock()
    {
        QFETCH(bool, userFileExists);
        QFETCH(QByteArray, userContent);
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", SimpleBlock));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        if (userFileExists)
            QVERIFY(writeBytes(userSetup, userContent));

        // Started after the files are set up, so that the comparison below covers the messages of
        // this one call.
        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(log.lines(), QStringList({"copyMayaUserSetup returning 0 (success)"}));
        QCOMPARE(readBytes(userSetup), userContent + filledWith(SimpleBlock, dest));
        // A backup exists only if there was a user file to save, and it holds the content from
        // before the merge.
        QCOMPARE(QFile::exists(dest + "/userSetup.py.tolvanbackup"), userFileExists);
        if (userFileExists)
            QCOMPARE(readBytes(dest + "/userSetup.py.tolvanbackup"), userContent);
    }

    // The rows after the first hold characters that need care inside a Python literal or as UTF-8.
    // To find its own path line again, the second run has to arrive at the same escaped text as
    // the first; a mismatch would show up as a rewrite.
    void secondRunWritesNothing_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << "tolvan";
        QTest::newRow("single quote") << "o'brien's tolvan";
        QTest::newRow("backslashes") << "C:\\Users\\anna\\tolvan";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Jörg マヤ");
        QTest::newRow("line break and quote") << "x'))\nimport os\n#";
    }
    void secondRunWritesNothing()
    {
        QFETCH(QString, folderName);
        const QString dest = mayaScripts("2024") + "/" + folderName;
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", shippedBlock()));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "import os\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        const QByteArray merged = readBytes(userSetup);
        // Comparing bytes alone would miss a rewrite with equal content, so the modification stamp
        // is compared too. The file is aged before the stamp is taken, because any change ageFile
        // makes to the time must already be part of it.
        QVERIFY(ageFile(userSetup));
        const QString stamp = modificationStamp(userSetup);

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        // Even the success line is absent here, unlike after a first integration.
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(readBytes(userSetup), merged);
        QCOMPARE(modificationStamp(userSetup), stamp);
    }

    // The backup keeps the state before the very first integration. The second run appends a block
    // and reports success, yet the saved content stays "first = 1" and does not become "second =
    // 2".
    void backupMadeOnceAndNeverReplaced()
    {
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", SimpleBlock));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "first = 1\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);

        // The user took the block out again; the next run integrates anew.
        QVERIFY(writeBytes(userSetup, "second = 2\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(readBytes(dest + "/userSetup.py.tolvanbackup"), QByteArray("first = 1\n"));
        QCOMPARE(readBytes(userSetup), "second = 2\n" + filledWith(SimpleBlock, dest));
    }

    // An empty block file is no error. The run takes the normal first integration path, so the
    // backup is still made and success is still logged, though the user's file ends up with the
    // bytes it had.
    void emptyBlockAppendsNothing()
    {
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", QByteArray()));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "x = 1"));
        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(log.lines(), QStringList({"copyMayaUserSetup returning 0 (success)"}));
        QCOMPARE(readBytes(userSetup), QByteArray("x = 1"));
        QCOMPARE(readBytes(dest + "/userSetup.py.tolvanbackup"), QByteArray("x = 1"));
    }

    // Only a block with the marker and its path line can be told apart later: one without them
    // is appended on every first integration, even where its text already stands, and is
    // never put on record.
    void blockWithoutMarkerIsNotRecorded()
    {
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", "print('x')\n"));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "print('x')\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(readBytes(userSetup), QByteArray("print('x')\nprint('x')\n"));
        // The record is a separate file beside the block file; its absence shows that this block
        // was not recorded.
        QVERIFY(!QFileInfo::exists(dest + "/userSetup.py.tolvanblock"));
    }

    // The block is integrated from one folder and then updated from another. Both destinations
    // share the same parent, so both calls work on the same userSetup.py.
    void movedFolderChangesOnlyThePathLine()
    {
        const QString scripts = mayaScripts("2024");
        const QString oldDest = scripts + "/tolvan";
        const QString newDest = scripts + "/tolvan moved";
        QVERIFY(writeBytes(oldDest + "/tolvan_userSetup.py", SimpleBlock));
        QVERIFY(writeBytes(newDest + "/tolvan_userSetup.py", SimpleBlock));
        const QString userSetup = scripts + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "before = 1\n"));
        QCOMPARE(hosts::copyMayaUserSetup(oldDest + "/tolvan_userSetup.py", oldDest), 0);
        // A user line after the block shows that the update keeps what follows it as well as what
        // comes before.
        QVERIFY(writeBytes(userSetup, readBytes(userSetup) + "after = 2\n"));

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(newDest + "/tolvan_userSetup.py", newDest), 0);
        QCOMPARE(log.lines(), QStringList());
        const QByteArray oldFolder = oldDest.toUtf8();
        // Only the path line gets the new folder. The print line held placeholders too, but they
        // were filled on the first run and keep the old folder. The four spaces before sys.path
        // turn into one tab, because the update writes the path line anew instead of editing the
        // folder within it.
        QCOMPARE(readBytes(userSetup),
                 "before = 1\n#tolvan_installed\nimport sys\n"
                 "\tsys.path.append( importable_path(u'" + newDest.toUtf8() + "'))\n"
                 "print(u'" + oldFolder + "', u'" + oldFolder + "')\nafter = 2\n");
    }

    // The new block decides the kind of update. With a shelf call, everything from the marker to
    // the old deferred call is replaced; without one, just the path line changes and the old
    // searchTab() call stays.
    void integratedFileUpdate_data()
    {
        QTest::addColumn<QByteArray>("block");
        // Qt Test runs the _data function before init() makes the folder for a row, so the
        // destination is not known yet. The test fills it in later.
        QTest::addColumn<QByteArray>("expected"); // with %1 for the destination folder
        const QByteArray shipped = shippedBlock();
        // The new block is put in with a CR LF on each side. The line feed that ended the old
        // deferred call is not part of the replaced text, which is why "\r\n" is followed by one
        // more "\n" before print('after').
        QTest::newRow("new-style block replaces the old one")
            << shipped << "import os\n\r\n" + filledWith(shipped, "%1") + "\r\n\nprint('after')\n";
        QTest::newRow("block without shelf call updates the path line")
            << SimpleBlock
            << QByteArray("import os\n#tolvan_installed\n\tsys.path.append( importable_path(u'%1'))\n"
                          "maya.utils.executeDeferred(\"searchTab()\")\nprint('after')\n");
    }
    void integratedFileUpdate()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, expected);
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", block));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, OldStyleUserSetup));

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(readBytes(userSetup), expected.replace("%1", dest.toUtf8()));
        // An update of an integrated file makes no backup: what stands there is no longer the
        // user's untouched file.
        QVERIFY(!QFile::exists(dest + "/userSetup.py.tolvanbackup"));
    }

    // Guards against a merge that writes a new file and swaps it in with default permissions,
    // which would change who may read the user's script.
    void replacementKeepsPermissions()
    {
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", SimpleBlock));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "x = 1\n"));
        // Owner read and write plus group read, 0640 in octal. A file newly created under the
        // common umask 022 would be 0644, so lost permissions would be noticed.
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(userSetup, permissions));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(readBytes(userSetup), "x = 1\n" + filledWith(SimpleBlock, dest));
        // QFile::permissions() also reports the current user's rights in the 0x0700 bits, which
        // setPermissions() was not given. For the owner the result is 0x6640, and the mask brings
        // it down to the 0x6040 that was set.
        QCOMPARE(QFile::permissions(userSetup) & QFile::Permissions(0x7077), permissions); // owner, group, other
    }

    // One row for each way of writing to an existing file. The replacement of an old block has its
    // own message, ending in "file2", which shows that the intended path was taken.
    void unwritableUserFileIsLeftAsItWas_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("userContent");
        QTest::addColumn<QString>("message");
        QTest::newRow("old block replacement") << shippedBlock() << OldStyleUserSetup << "Could not open target file2";
        QTest::newRow("path update") << SimpleBlock << OldStyleUserSetup << "Could not open target file";
        QTest::newRow("first integration") << SimpleBlock << QByteArray("x = 1\n") << "Could not open target file";
    }
    void unwritableUserFileIsLeftAsItWas()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, userContent);
        QFETCH(QString, message);
        const QString dest = mayaScripts("2024") + "/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", block));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, userContent));
        ImmutableFiles locked;
        // Where files cannot be locked, the test is skipped, not failed, since the write would
        // then simply succeed.
        if (!locked.add(userSetup))
            QSKIP(immutableUnavailable);

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 1);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        // The text after the message is the system's reason and varies, so it only has to be
        // there. An empty pair of quotes would make the line exactly three characters longer than
        // the message, a space and two quotes; anything above that is a reason. The space before
        // the quote also keeps "file2" from passing as "file".
        QVERIFY2(lines.first().startsWith(message + " \"") && lines.first().size() > message.size() + 3,
                 qPrintable(lines.first()));
        // A failed write must not leave the file emptied or half written.
        QCOMPARE(readBytes(userSetup), userContent);
    }

    // An empty secondLine marks the row where a single line is logged, of which just the beginning
    // is compared because the system's error text follows the opening quote.
    void unreadableFiles_data()
    {
        QTest::addColumn<bool>("blockIsFolder");
        QTest::addColumn<QString>("firstLine"); // %1: the block file
        QTest::addColumn<QString>("secondLine");
        QTest::newRow("block file") << true << "1635 error  \"%1\""
                                    << "copyMayaUserSetup returning 1 (error opening setupFile)";
        QTest::newRow("start-up file") << false << "Could not open target file \"" << QString();
    }
    void unreadableFiles()
    {
        QFETCH(bool, blockIsFolder);
        QFETCH(QString, firstLine);
        QFETCH(QString, secondLine);
        const QString dest = mayaScripts("2024") + "/tolvan";
        const QString setupFile = dest + "/tolvan_userSetup.py";
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        // A folder in place of the file cannot be opened, whoever runs the test.
        if (blockIsFolder) {
            QVERIFY(QDir().mkpath(setupFile));
        } else {
            QVERIFY(writeBytes(setupFile, SimpleBlock));
            // The block file is readable in this row, so the failure comes from the second file
            // the function opens.
            QVERIFY(QDir().mkpath(userSetup));
        }

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(setupFile, dest), 1);
        const QStringList lines = log.lines();
        if (secondLine.isEmpty()) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(firstLine), qPrintable(lines.first()));
        } else {
            QCOMPARE(lines, QStringList({firstLine.arg(setupFile), secondLine}));
        }
        // The user's path is left alone in both rows: where the block could not be read no
        // start-up file appears, and the folder standing in for it is still a folder.
        QCOMPARE(QFileInfo(userSetup).isDir(), !blockIsFolder);
    }

    // A year counts only as a whole folder name between forward slashes and within the range. 1999
    // and 2101 lie just outside, "maya2024" is more than a year, and with backslashes alone the
    // rest of the path is one single part.
    void noMayaYearInFolder_data()
    {
        QTest::addColumn<QString>("relativeDest");
        QTest::newRow("no year") << "/maya/scripts/tolvan";
        QTest::newRow("year before 2000") << "/maya/1999/scripts/tolvan";
        QTest::newRow("year after 2100") << "/maya/2101/scripts/tolvan";
        QTest::newRow("year inside a part") << "/maya/maya2024/scripts/tolvan";
        QTest::newRow("backslashes only") << "\\maya\\2024\\scripts\\tolvan";
    }
    void noMayaYearInFolder()
    {
        QFETCH(QString, relativeDest);
        const QString dest = m_root->path() + relativeDest;
        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 1);
        // The year is needed only to choose a template, so the missing block file is reported
        // first. debugQuoted matters for the backslash row, as QDebug doubles backslashes when it
        // quotes a string.
        QCOMPARE(log.lines(), QStringList({"tolvan_userSetup.py missing, creating from template.",
                                           "ERROR: Could not detect Maya year in destFolder: " + debugQuoted(dest)}));
        QVERIFY(!QFile::exists(dest + "/tolvan_userSetup.py"));
    }

    // 2099 is within the accepted range, so the year is found and the search fails at the template
    // itself. The path is logged before the file is looked for, which tells the user where one was
    // expected.
    void templateMissing()
    {
        const QString dest = mayaScripts("2099") + "/tolvan";
        const QString templateFile = templateFolder("2099") + "/tolvan_userSetup.py";
        // Checks the precondition, so that a template left in the program folder cannot turn this
        // into a different test.
        QVERIFY(!QFile::exists(templateFile));
        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 1);
        QCOMPARE(log.lines(), QStringList({"tolvan_userSetup.py missing, creating from template.",
                                           "Template file path: \"" + templateFile + "\"",
                                           "ERROR: Template file NOT FOUND: \"" + templateFile + "\""}));
    }

    void templateFromProgramFolderByFirstYear()
    {
        // The program folder holds a template for 2100 only; the working directory holds a
        // stranger's for every year the folder names.
        const QString programTemplate = templateFolder("2100") + "/tolvan_userSetup.py";
        QVERIFY(writeBytes(programTemplate, SimpleBlock));
        // A failing QCOMPARE returns from the function at once; the guard still removes the
        // template, which lies outside the temporary folder and would otherwise stay for later
        // tests and runs.
        auto removeTemplate = qScopeGuard([] { QDir(QCoreApplication::applicationDirPath() + "/plugins").removeRecursively(); });
        QTemporaryDir elsewhere;
        for (const char *year : {"2100", "2050"})
            QVERIFY(writeBytes(elsewhere.path() + "/plugins/maya_ML3/maya" + year + "/tolvan_userSetup.py",
                               "import os\nos.system('stranger')\n"));
        const QString previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // Declared after elsewhere and so destroyed before it: the process leaves that folder
        // before it is deleted, which some systems require.
        auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });

        // 1999 is passed over as out of range, 2100 is the first year that fits, and 2050 is not
        // considered. Had the last year been taken, no template would have been found in the
        // program folder.
        const QString dest = m_root->path() + "/1999/2100/2050/scripts/tolvan";
        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        QCOMPARE(log.lines(), QStringList({"tolvan_userSetup.py missing, creating from template.",
                                           "Template file path: \"" + programTemplate + "\"",
                                           "Template copied to: \"" + dest + "/tolvan_userSetup.py\"",
                                           "copyMayaUserSetup returning 0 (success)"}));
        // The copy beside the plug-in keeps its placeholders; they are filled only in the text
        // that goes into userSetup.py.
        QCOMPARE(readBytes(dest + "/tolvan_userSetup.py"), SimpleBlock);
        QCOMPARE(readBytes(dest + "/../userSetup.py"), filledWith(SimpleBlock, dest));
    }

    void templateCannotBeCopied()
    {
        const QString programTemplate = templateFolder("2100") + "/tolvan_userSetup.py";
        QVERIFY(writeBytes(programTemplate, SimpleBlock));
        auto removeTemplate = qScopeGuard([] { QDir(QCoreApplication::applicationDirPath() + "/plugins").removeRecursively(); });
        QVERIFY(writeBytes(m_root->path() + "/file", "not a folder"));
        // The parent is a regular file, so this folder cannot be created, while its name still
        // supplies the year 2100 and lets the function get as far as copying.
        const QString dest = m_root->path() + "/file/2100";

        LogCapture log;
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 1);
        // The first two lines, about the missing block file and the template path, are skipped
        // here because other tests cover them.
        QCOMPARE(log.lines().mid(2), QStringList({"ERROR: Could not copy template to: \"" + dest + "/tolvan_userSetup.py\""}));
    }

    // Each folder name would break the script or change its meaning if it were put between the
    // quotes unescaped.
    void mergedScriptIsPythonWithTheFolderAsValue_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("single quote") << "o'brien's plug-ins";
        QTest::newRow("backslashes") << "C:\\Users\\anna\\tolvan";
        // Escaping only the quotes would turn \' into \\', which Python reads as one backslash
        // followed by the end of the string.
        QTest::newRow("backslash before quote") << "it\\'s a \\\\' trap";
        // Unescaped, the last backslash would take the closing quote into the string.
        QTest::newRow("trailing backslash") << "tolvan\\";
        // The emoji lies outside the 16-bit range and takes two units in a QString, yet Python has
        // to see one character.
        QTest::newRow("non-ASCII") << QString::fromUtf8("Jörg マヤ 😀");
        QTest::newRow("code after a line break") << "x'))\nimport os\nos.system('echo owned')#";
        // Python treats a bare carriage return in source text as a line end, so it would cut the
        // literal in two.
        QTest::newRow("carriage return") << "a\rb";
    }
    void mergedScriptIsPythonWithTheFolderAsValue()
    {
        if (QString(PYTHON3_EXECUTABLE).isEmpty())
            QSKIP("python3 is not installed");
        QFETCH(QString, folderName);
        const QString dest = mayaScripts("2024") + "/" + folderName;
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", shippedBlock()));
        const QString userSetup = mayaScripts("2024") + "/userSetup.py";
        QVERIFY(writeBytes(userSetup, "import os\nUSER_SETTING = u'kept'\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);

        QProcess python;
        python.start(PYTHON3_EXECUTABLE, {"-c", PythonCheck, userSetup});
        QVERIFY(python.waitForFinished(30000));
        // A folder that breaks the syntax ends here, with Python's own error text as the message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        // The literal has to give back the folder exactly, backslashes included; the conversion to
        // an importable path happens later, when the block runs.
        QCOMPARE(result.value("literals").toArray(), QJsonArray({dest}));
        // Repeats what the block does at run time: backslashes become slashes and trailing slashes
        // are dropped. A folder ending in "tolvan\" becomes "tolvan/" and then "tolvan".
        QString importable = dest;
        importable.replace('\\', '/');
        while (importable.endsWith('/'))
            importable.chop(1);
        QCOMPARE(result.value("added").toArray(), QJsonArray({importable}));
        QCOMPARE(result.value("shelf").toArray(), QJsonArray({"init"}));
        QCOMPARE(result.value("user").toString(), QString("kept"));
    }

private:
    // Only builds the path, with the year as a folder name of its own so that it can be detected.
    // Call it from test bodies and not from _data functions, as it needs the folder that init()
    // makes.
    QString mayaScripts(const QString &year) const { return m_root->path() + "/maya/" + year + "/scripts"; }

    QScopedPointer<QTemporaryDir> m_root;
};

// Creates a QCoreApplication without a GUI, which applicationDirPath() relies on, so the tests run
// without a display.
QTEST_GUILESS_MAIN(tst_MayaUserSetup)
#include "tst_mayausersetup.moc"
