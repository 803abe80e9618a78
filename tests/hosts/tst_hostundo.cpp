// The uninstall's cut of our blocks out of userSetup.py and houdini.env: an integration followed
// by its removal gives the user's bytes back exactly; a block that is not exactly ours stays.

#include "installer/hosts/houdinienv.h"
#include "installer/hosts/houdiniuninstall.h"
#include "installer/hosts/mayausersetup.h"
#include "installer/hosts/mayauninstall.h"
#include "tests/hosts/hostfixtures.h"

#include <QtTest>

namespace {

// SAMPLE_PAYLOAD_DIR has to be a string literal for QStringLiteral to take it. The file is the
// block as shipped, with __scriptpath__ where the folder goes; init() installs a copy of it, and
// the expected blocks are built from it too.
const QString ShippedBlock = QStringLiteral(SAMPLE_PAYLOAD_DIR) + "/maya_ML3/maya2024/tolvan_userSetup.py";

// The lines still hold the placeholder. withoutMayaBlock gets the folder separately and has to
// work out the filled-in form itself.
QStringList blockLines()
{
    return textLines(ShippedBlock);
}

// The folder goes in as it is, without Python escaping, so this suits plain folders; one with a
// quote in it would not give the block the integration writes.
QByteArray filledBlock(const QString &folder)
{
    QByteArray block = readBytes(ShippedBlock);
    return block.replace("__scriptpath__", folder.toUtf8());
}

// The marker text in a user's line makes houdini.env count as integrated (its next line is
// then the one rewritten), so that row is Maya's alone.
void addUserContentRows(bool forHoudini)
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("line feeds") << QByteArray("import os\nprint(1)\n");
    // The integration has to end the user's open line before its own text, and that added line
    // feed is not the user's: the removal must take it back too.
    QTest::newRow("no final line break") << QByteArray("import os");
    QTest::newRow("CR LF") << QByteArray("import os\r\nprint(1)\r\n");
    QTest::newRow("empty") << QByteArray("");
    // The user's empty lines touch the empty line our block begins with. For houdini.env that
    // makes three line feeds before the marker, and just the last one may go.
    QTest::newRow("only line breaks") << QByteArray("\n\n");
    // Our line break after it makes a CR LF, of which only the LF is ours.
    QTest::newRow("lone carriage return at the end") << QByteArray("import os\r");
    if (!forHoudini)
        QTest::newRow("marker text in a user comment") << QByteArray("# see #tolvan_installed below\nx = 1\n");
    // The removal must therefore also recognise HOUDINI_PATH = "/h/Plugins/tolvan;$HOUDINI_PATH"
    // as ours.
    if (forHoudini) // our line then goes without its own "&"
        QTest::newRow("value holding & already") << QByteArray("HOUDINI_PATH = \"/studio/tools;&\"\n");
    // FF FE is not valid UTF-8. Decoding the file to a QString and encoding it again would replace
    // these bytes, so the row holds the code to working on bytes.
    QTest::newRow("non-ASCII and invalid UTF-8") << QByteArray("s = 'J\xc3\xb6rg'\n\xff\xfe\n");
}

} // namespace

// The tests either run a real integration and undo it, or hand the removal a prepared text. The
// without... functions work on bytes in memory and report through their last argument whether they
// cut something; the remove... functions work on the files and also decide whether an emptied
// file, the backup and the record go.
class tst_HostUndo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees files of the
    // one before.
    void init()
    {
        // reset() destroys the previous QTemporaryDir, which deletes its folder.
        m_root.reset(new QTemporaryDir);
        QVERIFY2(m_root->isValid(), qPrintable(m_root->errorString()));
        m_dest = m_root->path() + "/maya/2024/scripts/tolvan";
        m_userSetup = m_root->path() + "/maya/2024/scripts/userSetup.py";
        // The integration reads the block from the plug-in folder, so a copy must lie there first.
        // The folder does not exist yet; writeBytes has to create it.
        QVERIFY(writeBytes(m_dest + "/tolvan_userSetup.py", readBytes(ShippedBlock)));
        m_envFile = m_root->path() + "/houdini20.0/houdini.env";
        // The folder is made but houdini.env is not: some tests need the integration to create it.
        QVERIFY(QDir().mkpath(m_root->path() + "/houdini20.0"));
    }

    void mayaIntegrationUndone_data() { addUserContentRows(false); }
    void mayaIntegrationUndone()
    {
        QFETCH(QByteArray, before);
        QVERIFY(writeBytes(m_userSetup, before));
        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        // Without this check an integration that wrote nothing would pass the comparison below.
        QVERIFY(readBytes(m_userSetup) != before);

        bool removed = false;
        QCOMPARE(hosts::withoutMayaBlock(readBytes(m_userSetup), blockLines(), m_dest, removed), before);
        QVERIFY(removed);
    }

    void mayaBlockOfAQuotedFolder()
    {
        // The folder goes into Python source escaped; the removal recognises the escaped form.
        const QString dest = m_root->path() + "/it's maya/2024/scripts/tolvan";
        QVERIFY(writeBytes(dest + "/tolvan_userSetup.py", readBytes(ShippedBlock)));
        // userSetup.py belongs one level above the plug-in folder, in Maya's scripts folder.
        const QString userSetup = dest + "/../userSetup.py";
        QVERIFY(writeBytes(userSetup, "import os\n"));
        QCOMPARE(hosts::copyMayaUserSetup(dest + "/tolvan_userSetup.py", dest), 0);
        bool removed = false;
        QCOMPARE(hosts::withoutMayaBlock(readBytes(userSetup), blockLines(), dest, removed), QByteArray("import os\n"));
        QVERIFY(removed);
    }

    void mayaPathUpdateUndone()
    {
        // After the Maya folder moved, the path update rewrote the path line for the new folder.
        QVERIFY(writeBytes(m_userSetup, "import os\n" + filledBlock("/old/scripts/tolvan") + "print(2)\n"));
        // The block of the old folder must be rewritten in place. Were a second block appended
        // instead, the old one would survive the removal below and the comparison would fail.
        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        QVERIFY(readBytes(m_userSetup).contains("u'" + m_dest.toUtf8() + "'"));
        bool removed = false;
        // The two user lines around the block must meet again with nothing between them.
        QCOMPARE(hosts::withoutMayaBlock(readBytes(m_userSetup), blockLines(), m_dest, removed),
                 QByteArray("import os\nprint(2)\n"));
        QVERIFY(removed);
    }

    void mayaBlockNotOurs_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray block = filledBlock("/m/scripts/tolvan");
        QByteArray edited = block;
        // If the shipped block no longer held this import, replace() would change nothing, the
        // block would count as ours and the row would fail rather than pass unnoticed.
        edited.replace("import tolvanshelf", "import tolvanshelf  # mine");
        QTest::newRow("edited line inside the block") << "import os\n" + edited;
        QTest::newRow("block of another folder") << "import os\n" + filledBlock("/other/scripts/tolvan");
        // Dropping the last 20 bytes leaves a correct beginning, which must not be enough for a
        // match.
        QTest::newRow("block cut short") << "import os\n" + block.left(block.size() - 20);
        QByteArray extraLine = block;
        extraLine.replace("import sys\n", "import sys\nimport mine\n");
        QTest::newRow("user line inside the block") << extraLine;
    }
    void mayaBlockNotOurs()
    {
        QFETCH(QByteArray, content);
        // Starts as true, so the call has to clear it when it finds nothing to cut.
        bool removed = true;
        // This is the folder the blocks were filled with, except in the row for another folder, so
        // the other rows can be refused for their changed text alone.
        QCOMPARE(hosts::withoutMayaBlock(content, blockLines(), "/m/scripts/tolvan", removed), content);
        QVERIFY(!removed);
    }

    void mayaFileAndBackup_data()
    {
        QTest::addColumn<bool>("userFileExisted");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("addedLater"); // by the user, after the install
        QTest::addColumn<bool>("fileStays");
        QTest::addColumn<bool>("backupStays");
        // There was no user file to back up, and nothing is left once the block is gone, so the
        // file goes too.
        QTest::newRow("created by the integration") << false << QByteArray() << QByteArray() << false << false;
        // After the cut this file is as empty as in the row above, yet it must stay.
        // removeMayaUserSetup gets no flag for who created the file, so it has to tell from what
        // the integration left on disk.
        QTest::newRow("user's empty file") << true << QByteArray("") << QByteArray() << true << false;
        QTest::newRow("user's file restored") << true << QByteArray("import os\n") << QByteArray() << true << false;
        QTest::newRow("user added a line: backup differs")
            << true << QByteArray("import os\n") << QByteArray("x = 2\n") << true << true;
        // The file now holds a line of the user's and stays with "x = 2\n". No backup was ever
        // made, so none may be reported as kept.
        QTest::newRow("created, then the user added a line")
            << false << QByteArray() << QByteArray("x = 2\n") << true << false;
    }
    void mayaFileAndBackup()
    {
        QFETCH(bool, userFileExisted);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, addedLater);
        QFETCH(bool, fileStays);
        QFETCH(bool, backupStays);
        if (userFileExisted)
            QVERIFY(writeBytes(m_userSetup, before));
        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        // The line lands behind our block, so the cut has to join the text before it and after it.
        if (!addedLater.isEmpty())
            QVERIFY(writeBytes(m_userSetup, readBytes(m_userSetup) + addedLater));

        // Capturing starts after the integration, so the log holds the removal's messages alone.
        LogCapture log;
        hosts::removeMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest);
        QCOMPARE(QFile::exists(m_userSetup), fileStays);
        if (fileStays)
            QCOMPARE(readBytes(m_userSetup), before + addedLater);
        const QString backup = m_dest + "/userSetup.py.tolvanbackup";
        QCOMPARE(QFile::exists(backup), backupStays);
        // contains() compares whole log lines. The message must appear when the backup stays and
        // be absent when it is gone or was never made.
        QCOMPARE(log.lines().contains("backup differs from the user's userSetup.py, kept: " + debugQuoted(backup)),
                 backupStays);
    }

    // The record of the block lies in the plug-in folder, where someone else may have put
    // anything: only a record that names a block of ours for this folder counts, and a link at
    // its name is never followed. Otherwise the block file recognises the block, as before.
    void mayaRecordNotOurs_data()
    {
        QTest::addColumn<QByteArray>("record"); // null: a link to another file
        // "import os" is also the first line of userSetup.py in this test. A removal that took the
        // record at its word would cut that line of the user's.
        QTest::newRow("a line of the user's") << QByteArray("import os\n");
        QTest::newRow("the block of another folder") << filledBlock("/other/scripts/tolvan");
        QTest::newRow("a link to the user's file") << QByteArray();
    }
    void mayaRecordNotOurs()
    {
        QFETCH(QByteArray, record);
        const QByteArray before = "import os\nprint(1)\n";
        QVERIFY(writeBytes(m_userSetup, before));
        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        const QString recordFile = m_dest + "/userSetup.py.tolvanblock";
        // The record holds exactly the bytes added behind the user's text, here everything from
        // offset 19 on.
        QCOMPARE(readBytes(recordFile), readBytes(m_userSetup).mid(before.size()));
        const QString victim = m_root->path() + "/victim.txt";
        QVERIFY(writeBytes(victim, "import os\n"));
        // The genuine record must go first, since QFile::link does not replace an existing file.
        QVERIFY(QFile::remove(recordFile));
        if (record.isNull())
            QVERIFY(QFile::link(victim, recordFile));
        else
            QVERIFY(writeBytes(recordFile, record));

        hosts::removeMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest);
        QCOMPARE(readBytes(m_userSetup), before);
        // The removal may neither write through the link nor delete what it points to.
        QCOMPARE(readBytes(victim), QByteArray("import os\n"));
        // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is needed
        // to show that the link itself is gone.
        QVERIFY(!QFileInfo::exists(recordFile) && !QFileInfo(recordFile).isSymLink());
    }

    // A run that ended between writing userSetup.py and its record (or an install from before
    // the record) leaves the current block unrecorded: the next run records it and writes
    // nothing into the user's file.
    void mayaBlockRecordedAgain()
    {
        QVERIFY(writeBytes(m_userSetup, "import os\n"));
        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        const QString recordFile = m_dest + "/userSetup.py.tolvanblock";
        const QByteArray recorded = readBytes(recordFile);
        QVERIFY(QFile::remove(recordFile));
        // Done before the stamp is taken: a rewrite right after the first one could otherwise end
        // up with the same time and go unnoticed.
        QVERIFY(ageFile(m_userSetup));
        const QString stamp = modificationStamp(m_userSetup);
        const QByteArray integrated = readBytes(m_userSetup);

        QCOMPARE(hosts::copyMayaUserSetup(m_dest + "/tolvan_userSetup.py", m_dest), 0);
        QCOMPARE(readBytes(m_userSetup), integrated);
        // Equal bytes alone would not reveal a file rewritten with its own content; the unchanged
        // stamp does.
        QCOMPARE(modificationStamp(m_userSetup), stamp);
        QCOMPARE(readBytes(recordFile), recorded);
    }

    void houdiniIntegrationUndone_data() { addUserContentRows(true); }
    void houdiniIntegrationUndone()
    {
        QFETCH(QByteArray, before);
        QVERIFY(writeBytes(m_envFile, before));
        // The folder need not exist: it is just text for the HOUDINI_PATH line.
        QCOMPARE(hosts::editHoudiniEnv("/h/Plugins/tolvan", m_envFile), 0);
        bool removed = false;
        QCOMPARE(hosts::withoutHoudiniBlock(readBytes(m_envFile), "/h/Plugins/tolvan", removed), before);
        QVERIFY(removed);
    }

    void houdiniBlocks_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("after");
        const QByteArray line = "HOUDINI_PATH = \"/h/Plugins/tolvan;$HOUDINI_PATH;&\"";
        const QByteArray earlier = "HOUDINI_PATH = \"/h/Plugins/tolvan;$HOUDINI_PATH\"";
        // The empty line before the marker belongs to our block, so "A = 1\n" remains with its own
        // line feed.
        QTest::newRow("earlier form without &") << "A = 1\n\n#tolvan_installed\n" + earlier + "\n" << QByteArray("A = 1\n");
        QTest::newRow("user lines after the block stay")
            << "A = 1\n\n#tolvan_installed\n" + line + "\nB = 2\n" << QByteArray("A = 1\nB = 2\n");
        // Here the line feed before the marker ends the user's line. Taking it as ours would leave
        // "A = 1B = 2".
        QTest::newRow("user removed the empty line: the user's line end stays")
            << "A = 1\n#tolvan_installed\n" + line + "\nB = 2\n" << QByteArray("A = 1\nB = 2\n");
        QTest::newRow("our lines in CR LF") << "A = 1\n\n#tolvan_installed\r\n" + line + "\r\n" << QByteArray("A = 1\n");
        // The block is still complete when the file ends right after the closing quote.
        QTest::newRow("line lost its line end") << "A = 1\n\n#tolvan_installed\n" + line << QByteArray("A = 1\n");
        const QByteArray other = "A = 1\n\n#tolvan_installed\nHOUDINI_PATH = \"/other;$HOUDINI_PATH;&\"\n";
        QTest::newRow("another folder's line stays") << other << other;
        // The folder is ours, but /otls was put into the value. The line must match as a whole, so
        // the marker stays as well.
        const QByteArray edited = "\n#tolvan_installed\nHOUDINI_PATH = \"/h/Plugins/tolvan;/otls;$HOUDINI_PATH;&\"\n";
        QTest::newRow("user-edited line stays") << edited << edited;
        const QByteArray inLine = "X = 1 #tolvan_installed\n" + line + "\n";
        QTest::newRow("marker inside a user's line is not ours") << inLine << inLine;
        // The same line could have been written by the user; without the marker above it nothing
        // shows that it is ours.
        const QByteArray ourLineAlone = "A = 1\n" + line + "\n";
        QTest::newRow("our line without the marker stays") << ourLineAlone << ourLineAlone;
    }
    void houdiniBlocks()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, after);
        bool removed = false;
        QCOMPARE(hosts::withoutHoudiniBlock(content, "/h/Plugins/tolvan", removed), after);
        // The flag must agree with the bytes: true in the rows that lose a block, false in those
        // that come back unchanged.
        QCOMPARE(removed, after != content);
    }

    void houdiniEmptiedFile_data()
    {
        QTest::addColumn<bool>("created");
        QTest::newRow("created by the integration: removed") << true;
        QTest::newRow("user's empty file: kept") << false;
    }
    // Both rows begin without a file and reach the same content. What differs is the flag, so the
    // caller has to remember from install time whether houdini.env was created.
    void houdiniEmptiedFile()
    {
        QFETCH(bool, created);
        QCOMPARE(hosts::editHoudiniEnv("/h/Plugins/tolvan", m_envFile), 0);
        hosts::removeHoudiniEnv("/h/Plugins/tolvan", m_envFile, created);
        QCOMPARE(QFile::exists(m_envFile), !created);
        if (!created)
            QCOMPARE(readBytes(m_envFile), QByteArray());
    }

    void replacementKeepsPermissions()
    {
        QVERIFY(writeBytes(m_envFile, "A = 1\n"));
        QCOMPARE(hosts::editHoudiniEnv("/h/Plugins/tolvan", m_envFile), 0);
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        // Set after the integration, so a loss of permissions can come from the removal alone.
        QVERIFY(QFile::setPermissions(m_envFile, permissions));
        hosts::removeHoudiniEnv("/h/Plugins/tolvan", m_envFile, false);
        QCOMPARE(readBytes(m_envFile), QByteArray("A = 1\n"));
        // Qt also reports what the current user may do, in bits 0x0700. The mask drops these and
        // leaves owner, group and other, here 0x6040.
        QCOMPARE(QFile::permissions(m_envFile) & QFile::Permissions(0x7077), permissions);
    }

    void unwritableFileIsLeftAsItWas()
    {
        QVERIFY(writeBytes(m_envFile, "A = 1\n"));
        QCOMPARE(hosts::editHoudiniEnv("/h/Plugins/tolvan", m_envFile), 0);
        const QByteArray integrated = readBytes(m_envFile);
        ImmutableFiles locked;
        // Making a file immutable may not be possible where the tests run; the test is then
        // skipped, not failed.
        if (!locked.add(m_envFile))
            QSKIP(immutableUnavailable);
        LogCapture log;
        hosts::removeHoudiniEnv("/h/Plugins/tolvan", m_envFile, false);
        QCOMPARE(readBytes(m_envFile), integrated);
        // filter() keeps the lines containing this text, so the failure must be reported once,
        // while other messages are allowed.
        QCOMPARE(log.lines().filter("could not remove the plugin block from").size(), 1);
    }

private:
    // Owns the folder that holds the files of the current test; the paths below are set anew with
    // it in init().
    QScopedPointer<QTemporaryDir> m_root;
    QString m_dest;
    QString m_userSetup;
    QString m_envFile;
};

// Gives the tests a QCoreApplication, so they run without a display. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_HostUndo)
#include "tst_hostundo.moc"
