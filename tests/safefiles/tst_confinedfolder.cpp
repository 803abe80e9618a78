// The confined folder every deletion of the installer goes through: nothing outside the folder
// is ever deleted, created or read through a link, whatever lies or is swapped in below it.

#include "safefiles/confineddelete.h"
#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/swapper.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using safefiles::ConfinedFolder;
using safefiles::ConfinedResult;

// Lets the result enum travel in a QVariant, which the QTest::addColumn and QFETCH calls below
// need. The macro has to stand outside any namespace and ahead of the first use of the type as a
// column.
Q_DECLARE_METATYPE(safefiles::ConfinedResult)

namespace {

// Looks at the entry itself and not at what it leads to, so a link whose target is gone still
// counts as one.
bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// Two owners that differ from each other and from root. They are used only as numbers in lchown
// and lstat, so no such accounts have to exist on the machine.
constexpr uid_t Artist = 65534;
constexpr uid_t Other = 65533;

// lchown changes the link itself, where chown would change its target; the link tests depend on
// the two having separate owners. The group gets the same number. Giving entries away needs root,
// so the callers skip when not run as root.
bool setOwner(const QString &path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

// A path that is not there leaves the struct zeroed and reads as owner 0. Compare the result only
// with a non-zero owner such as Artist, so that a missing folder fails the comparison.
uid_t ownerOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_uid;
}


} // namespace

// The tests work on a real tree of files and links with a folder beside it that must stay as it
// was. Many judge a call twice, by its result and by what is left on disk, because a correct
// result alone would not show a deletion outside.
class tst_ConfinedFolder : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so every row starts from the
    // same tree and may destroy it. Replacing m_dir deletes the tree of the row before.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        m_folder = m_dir->path() + "/app/tolvan";
        m_outside = m_dir->path() + "/outside";
        QVERIFY(writeBytes(m_folder + "/a.py"));
        QVERIFY(writeBytes(m_folder + "/p1/p2/b.py"));
        QVERIFY(writeBytes(m_outside + "/secret.txt"));
        QVERIFY(writeBytes(m_outside + "/deep/er/secret.txt"));
        // The file a link followed by dot-dots would reach. Read as text,
        // p1/p2/link/../../../secret.txt lies directly in the folder; the kernel goes through the
        // link to outside/deep/er, climbs three levels to the temporary folder and finds this one.
        QVERIFY(writeBytes(m_dir->path() + "/secret.txt"));
        // The target lies two levels below outside, so that ".." after the link climbs somewhere
        // other than the text of the path suggests.
        QVERIFY(QFile::link(m_outside + "/deep/er", m_folder + "/p1/p2/link"));
        QVERIFY(QFile::link(m_outside, m_folder + "/linked"));
        QVERIFY(QFile::link(m_outside + "/secret.txt", m_folder + "/filelink"));
    }

    void cleanRelative_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("clean");
        QTest::newRow("name") << "a.py" << true;
        QTest::newRow("below a folder") << "p1/p2/b.py" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/a.py" << false;
        QTest::newRow("dot") << "./a.py" << false;
        QTest::newRow("dot-dot") << "../a.py" << false;
        QTest::newRow("link then dot-dot") << "p1/p2/link/../../../secret.txt" << false;
        // Refused although the text resolves to a.py inside the folder: a dot-dot component is
        // never clean, wherever it would lead. A caller has to pass the short form.
        QTest::newRow("dot-dot that stays inside") << "p1/../a.py" << false;
        QTest::newRow("empty component") << "p1//b.py" << false;
        QTest::newRow("trailing separator") << "p1/" << false;
        // Only a whole component of one or two dots is refused. Dots within a name, or three of
        // them, make an ordinary file name.
        QTest::newRow("dots in a name") << "a..py" << true;
        QTest::newRow("three dots") << "..." << true;
    }
    void cleanRelative()
    {
        QFETCH(QString, relative);
        QFETCH(bool, clean);
        // Called without an object: the answer comes from the text alone, with no folder opened
        // and nothing looked up on disk.
        QCOMPARE(ConfinedFolder::isCleanRelative(relative), clean);
    }

    void removeFile_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<ConfinedResult>("result");
        QTest::addColumn<QString>("gone"); // below the test folder; empty when nothing goes
        QTest::newRow("file") << "a.py" << ConfinedResult::Done << "app/tolvan/a.py";
        QTest::newRow("file below folders") << "p1/p2/b.py" << ConfinedResult::Done << "app/tolvan/p1/p2/b.py";
        QTest::newRow("missing file") << "none.py" << ConfinedResult::Missing << "";
        QTest::newRow("missing folder on the way") << "none/a.py" << ConfinedResult::Missing << "";
        // The file does exist behind the link, so following it would give Done and take
        // outside/secret.txt out of the listing. Refused also differs from Missing, which is for
        // names that are really absent.
        QTest::newRow("through a linked folder") << "linked/secret.txt" << ConfinedResult::Refused << "";
        QTest::newRow("through a deep link") << "p1/p2/link/secret.txt" << ConfinedResult::Refused << "";
        QTest::newRow("link then dot-dot") << "p1/p2/link/../../../secret.txt" << ConfinedResult::Refused << "";
        QTest::newRow("dot-dot out") << "../../secret.txt" << ConfinedResult::Refused << "";
        // The null string stands for an absolute path that is not known yet: Qt Test calls this
        // function before init() has made the temporary folder. removeFile() fills the path in.
        QTest::newRow("absolute") << QString() << ConfinedResult::Refused << "";
        // Only the last component may be a link, and then the link itself is deleted. Its target
        // stays in the expected listing, which the comparison in removeFile() checks.
        QTest::newRow("file link goes as a link") << "filelink" << ConfinedResult::Done << "app/tolvan/filelink";
        QTest::newRow("folder link goes as a link") << "linked" << ConfinedResult::Done << "app/tolvan/linked";
        QTest::newRow("a folder") << "p1" << ConfinedResult::Failed << "";
        // A regular file where a folder is needed gives Refused, whereas a folder that is absent
        // on the way gives Missing.
        QTest::newRow("file on the way") << "a.py/x" << ConfinedResult::Refused << "";
    }
    void removeFile()
    {
        QFETCH(QString, relative);
        QFETCH(ConfinedResult, result);
        QFETCH(QString, gone);
        if (relative.isNull())
            relative = m_dir->path() + "/secret.txt";
        // The whole temporary tree is listed before and after the call, outside included, so a
        // deletion or a new entry anywhere in it shows, not only one at the named path.
        const QStringList before = everything();
        ConfinedFolder folder(m_folder);
        QVERIFY(folder.isOpen());
        QCOMPARE(folder.removeFile(relative), result);
        QStringList expected = before;
        // removeOne is false when the entry was not listed before, so this also proves that the
        // file existed before the call.
        if (!gone.isEmpty())
            QVERIFY(expected.removeOne(gone));
        QCOMPARE(everything(), expected);
    }

    // Without a FolderLink argument the folder itself may not be a link. The object is still made,
    // but it is not open, and each operation tried on it must refuse and leave the target alone.
    void folderThatIsALink()
    {
        const QString linkedFolder = m_dir->path() + "/app/linkedtolvan";
        QVERIFY(QFile::link(m_outside, linkedFolder));
        // A trailing slash or "/." makes the kernel resolve a link even where it was asked not to
        // follow the last component. Each spelling of the same link must therefore be refused like
        // the plain one.
        for (const QString &text : QStringList{linkedFolder, linkedFolder + "/", linkedFolder + "//", linkedFolder + "/."}) {
            ConfinedFolder folder(text);
            QVERIFY2(!folder.isOpen(), qPrintable(text));
            QCOMPARE(folder.removeFile("secret.txt"), ConfinedResult::Refused);
            QCOMPARE(folder.removeEmptyFolder("deep/er"), ConfinedResult::Refused);
            QFile file;
            QVERIFY(!folder.openForReading("secret.txt", file));
            QVERIFY(!folder.createFile("new.txt", file));
            // The filter accepts every name and the walk goes into sub-folders, so a folder opened
            // by mistake would lose its files here; the check for secret.txt after the loop would
            // then fail.
            QCOMPARE(folder.removeMatchingFiles([](const QString &) { return true; }, true), 0);
        }
        QVERIFY(QFile::exists(m_outside + "/secret.txt"));
        QVERIFY(!QFile::exists(m_outside + "/new.txt"));
        // An application's folder may be a link the user made; below it nothing is followed.
        ConfinedFolder application(linkedFolder, ConfinedFolder::FolderLink::Follow);
        QVERIFY(application.isOpen());
        QCOMPARE(application.removeFile("deep/er/secret.txt"), ConfinedResult::Done);
    }

    // The object holds the folder it opened, not its path. After the rename it goes on working in
    // the moved folder, whatever now stands at the old path.
    void folderSwappedForALinkAfterOpening()
    {
        ConfinedFolder folder(m_folder);
        QVERIFY(folder.isOpen());
        const QString moved = m_dir->path() + "/app/moved";
        QVERIFY(QFile::rename(m_folder, moved));
        QVERIFY(QFile::link(m_outside, m_folder));
        // Missing is the proof: the held folder has no secret.txt, while a lookup by path would go
        // through the new link and delete the one outside.
        QCOMPARE(folder.removeFile("secret.txt"), ConfinedResult::Missing);
        QCOMPARE(folder.removeFile("a.py"), ConfinedResult::Done);
        QVERIFY(QFile::exists(m_outside + "/secret.txt"));
        QVERIFY(!QFile::exists(moved + "/a.py"));
    }

    void removeEmptyFolder_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<ConfinedResult>("result");
        QTest::newRow("empty folder") << "empty" << ConfinedResult::Done;
        QTest::newRow("folder with a file") << "p1/p2" << ConfinedResult::Failed;
        // Differs from removeFile(), which takes a link away as a link: here the last component
        // has to be a real folder, and a link or a file in its place is refused.
        QTest::newRow("link to a folder") << "linked" << ConfinedResult::Refused;
        QTest::newRow("through a link") << "p1/p2/link" << ConfinedResult::Refused;
        QTest::newRow("a file") << "a.py" << ConfinedResult::Refused;
        // An empty name is not a clean relative path, so the confined folder cannot be removed
        // through its own object.
        QTest::newRow("the folder itself") << "" << ConfinedResult::Refused;
        QTest::newRow("dot") << "." << ConfinedResult::Refused;
        QTest::newRow("missing") << "none" << ConfinedResult::Missing;
    }
    void removeEmptyFolder()
    {
        QFETCH(QString, relative);
        QFETCH(ConfinedResult, result);
        QVERIFY(QDir().mkpath(m_folder + "/empty"));
        QVERIFY(QDir().mkpath(m_outside + "/empty"));
        ConfinedFolder folder(m_folder);
        QCOMPARE(folder.removeEmptyFolder(relative), result);
        // Holds for every row: the empty folder is gone only when it was the one named, and a
        // refused or failed call must leave it.
        QCOMPARE(QFileInfo::exists(m_folder + "/empty"), relative != "empty");
        QVERIFY(QFileInfo(m_outside + "/empty").isDir());
        QVERIFY(isLink(m_folder + "/linked"));
        QVERIFY(QFileInfo(m_folder).isDir());
    }

    // A link in the last place is removed and a real folder made there, while a link on the way to
    // the last place is refused. A regular file in the last place is left and the call fails.
    void linkInTheWayOfAFolderIsReplaced()
    {
        ConfinedFolder folder(m_folder);
        QCOMPARE(folder.makeFolder("linked"), ConfinedResult::Done);
        QVERIFY(!isLink(m_folder + "/linked"));
        QVERIFY(QFileInfo(m_folder + "/linked").isDir());
        QCOMPARE(folder.makeFolder("p1"), ConfinedResult::Done); // already a folder
        QCOMPARE(folder.makeFolder("a.py"), ConfinedResult::Failed); // a file is not ours to replace
        QCOMPARE(folder.makeFolder("p1/p2/link/new"), ConfinedResult::Refused);
        QVERIFY(!QFileInfo::exists(m_outside + "/deep/er/new"));
        // The full listing of the link's former target: replacing the link neither emptied that
        // folder nor made anything in it.
        QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"deep", "secret.txt"}));
    }

    // Whether the folder was made by the call (and so held nothing then) or found.
    void makeFolderTellsWhetherItMadeIt_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<ConfinedResult>("result");
        QTest::addColumn<bool>("madeNow");
        QTest::newRow("new folder") << "new" << ConfinedResult::Done << true;
        QTest::newRow("new folder below a folder") << "p1/new" << ConfinedResult::Done << true;
        QTest::newRow("existing folder") << "p1/p2" << ConfinedResult::Done << false;
        // Counts as made now, since the folder that takes the place of the link is new and empty.
        QTest::newRow("link in its place") << "linked" << ConfinedResult::Done << true;
        QTest::newRow("file in its place") << "a.py" << ConfinedResult::Failed << false;
        QTest::newRow("through a link") << "p1/p2/link/new" << ConfinedResult::Refused << false;
    }
    void makeFolderTellsWhetherItMadeIt()
    {
        QFETCH(QString, relative);
        QFETCH(ConfinedResult, result);
        QFETCH(bool, madeNow);
        ConfinedFolder folder(m_folder);
        // Starts as the opposite of the expected value, so a call that leaves it unset fails the
        // row. For p1/p2 it starts true and has to come back false, and the failed and refused
        // rows must set it as well.
        bool made = !madeNow;
        QCOMPARE(folder.makeFolder(relative, made), result);
        QCOMPARE(made, madeNow);
        QVERIFY(!QFileInfo::exists(m_outside + "/deep/er/new"));
    }

    // A sub-folder held on its own is reached as every name is: only a real folder opens, and
    // one that does not open refuses every operation.
    void subFolderOpensOnlyARealFolder_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("opens");
        QTest::newRow("folder") << "p1" << true;
        QTest::newRow("folder below a folder") << "p1/p2" << true;
        QTest::newRow("link to a folder") << "linked" << false;
        QTest::newRow("deep link to a folder") << "p1/p2/link" << false;
        QTest::newRow("through a linked folder") << "linked/deep" << false;
        QTest::newRow("file") << "a.py" << false;
        QTest::newRow("missing") << "none" << false;
        QTest::newRow("dot-dot out") << ".." << false;
        QTest::newRow("link then dot-dot") << "p1/p2/link/../.." << false;
    }
    void subFolderOpensOnlyARealFolder()
    {
        QFETCH(QString, relative);
        QFETCH(bool, opens);
        ConfinedFolder folder(m_folder);
        const ConfinedFolder sub(folder, relative);
        QCOMPARE(sub.isOpen(), opens);
        // The path is the parent's path and the name joined as text, also when the folder did not
        // open. For ".." it keeps the dots and is not resolved.
        QCOMPARE(sub.path(), m_folder + "/" + relative);
        if (opens)
            return;
        // A second object, because sub is const and the operations below change the folder. Each
        // of them must refuse, and the listing taken first shows that none left anything behind.
        ConfinedFolder refused(folder, relative);
        const QStringList before = everything();
        QCOMPARE(refused.removeFile("secret.txt"), ConfinedResult::Refused);
        QCOMPARE(refused.makeFolder("new"), ConfinedResult::Refused);
        QFile file;
        QVERIFY(!refused.createFile("new.txt", file));
        QVERIFY(!refused.copyFileInto(m_folder + "/a.py", "copied.txt"));
        QCOMPARE(everything(), before);
    }

    // The held sub-folder of a level whose place is taken by a link between two of its files:
    // the next file still goes into the held folder, never into the link's target.
    void subFolderSwappedForALinkBetweenTwoFiles()
    {
        ConfinedFolder folder(m_folder);
        ConfinedFolder level(folder, "p1/p2");
        QVERIFY(level.isOpen());
        QVERIFY(level.copyFileInto(m_folder + "/a.py", "first.py"));
        const QString moved = m_folder + "/p1/moved";
        QVERIFY(QFile::rename(m_folder + "/p1/p2", moved));
        QVERIFY(QFile::link(m_outside, m_folder + "/p1/p2"));
        // A file of the same name waits at the link's target. Work done by path would delete it in
        // the next call, or find it in the way of the copy after that.
        QVERIFY(writeBytes(m_outside + "/second.py", "foreign"));

        QCOMPARE(level.removeFile("second.py"), ConfinedResult::Missing);
        // copyFileInto() does not replace a file, so its success shows that the name was free,
        // which is true in the held folder and not at the link's target.
        QVERIFY(level.copyFileInto(m_folder + "/a.py", "second.py"));
        QCOMPARE(level.removeFile("secret.txt"), ConfinedResult::Missing);
        QCOMPARE(level.removeFile("b.py"), ConfinedResult::Done);
        QCOMPARE(filesBelow(moved), QStringList({"first.py", "second.py"}));
        QCOMPARE(filesBelow(m_outside), QStringList({"deep/er/secret.txt", "second.py", "secret.txt"}));
        QCOMPARE(readBytes(m_outside + "/second.py"), QByteArray("foreign"));
        QCOMPARE(readBytes(m_outside + "/secret.txt"), QByteArray("x"));
    }

    void createFileReplacesALinkNotItsTarget()
    {
        ConfinedFolder folder(m_folder);
        QFile file;
        // The link is taken away and a new regular file made under its name. Opening through the
        // link would instead have emptied outside/secret.txt, which must still hold its "x".
        QVERIFY(folder.createFile("filelink", file));
        QCOMPARE(file.write("new"), qint64(3));
        file.close();
        QVERIFY(!isLink(m_folder + "/filelink"));
        QCOMPARE(readBytes(m_folder + "/filelink"), QByteArray("new"));
        QCOMPARE(readBytes(m_outside + "/secret.txt"), QByteArray("x"));
        QFile through;
        // Replacing applies to the last component only; a link on the way refuses the call, and
        // nothing appears at its target.
        QVERIFY(!folder.createFile("linked/planted.txt", through));
        QVERIFY(!QFile::exists(m_outside + "/planted.txt"));
        QVERIFY(!folder.copyFileInto(m_folder + "/a.py", "linked/copied.txt"));
        QVERIFY(!QFile::exists(m_outside + "/copied.txt"));
        QVERIFY(!folder.copyFileInto(m_folder + "/a.py", "p1/p2/b.py")); // never replaces
        QVERIFY(folder.copyFileInto(m_folder + "/a.py", "p1/c.py"));
        QCOMPARE(readBytes(m_folder + "/p1/c.py"), QByteArray("x"));
    }

    void openForReadingOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("opens");
        QTest::newRow("regular file") << "a.py" << true;
        QTest::newRow("link to a file") << "filelink" << false;
        QTest::newRow("folder") << "p1" << false;
        QTest::newRow("link to a folder") << "linked" << false;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("through a link") << "linked/secret.txt" << false;
    }
    void openForReadingOnlyRegularFiles()
    {
        QFETCH(QString, relative);
        QFETCH(bool, opens);
        // Opening a FIFO for reading waits until a writer comes, unless the open is non-blocking.
        // None comes here, so an open that waits would hang the test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(m_folder + "/fifo").constData(), 0600), 0);
        ConfinedFolder folder(m_folder);
        QFile file;
        QCOMPARE(folder.openForReading(relative, file), opens); // a FIFO must not block here
        QCOMPARE(file.isOpen(), opens);
        if (opens)
            QCOMPARE(file.readAll(), QByteArray("x"));
    }

    void removeMatchingFilesNeverEntersALink()
    {
        QVERIFY(writeBytes(m_folder + "/p1/old.pyc"));
        // Names starting with a dot are left alone, whether it is the file or a folder above it,
        // even though the filter would accept them.
        QVERIFY(writeBytes(m_folder + "/.hidden/old.pyc"));
        QVERIFY(writeBytes(m_folder + "/.old.pyc"));
        QVERIFY(writeBytes(m_outside + "/old.pyc"));
        QVERIFY(writeBytes(m_outside + "/deep/er/old.pyc"));
        // A link whose own name matches is deleted as a link, while the file it leads to has to
        // survive.
        QVERIFY(QFile::link(m_outside + "/old.pyc", m_folder + "/p1/p2/link.pyc"));
        const auto old = [](const QString &name) { return name.endsWith(".pyc"); };
        ConfinedFolder folder(m_folder);
        // Two entries go, p1/old.pyc and the link, yet the result is 0, so do not read it as the
        // number of files deleted.
        QCOMPARE(folder.removeMatchingFiles(old, true), 0);
        QVERIFY(!QFile::exists(m_folder + "/p1/old.pyc"));
        QVERIFY(!isLink(m_folder + "/p1/p2/link.pyc"));
        QVERIFY(QFile::exists(m_folder + "/.hidden/old.pyc"));
        QVERIFY(QFile::exists(m_folder + "/.old.pyc"));
        QVERIFY(QFile::exists(m_outside + "/old.pyc"));
        QVERIFY(QFile::exists(m_outside + "/deep/er/old.pyc"));
    }

    // A sub-folder swapped with a link to an outside folder, over and over, while the files
    // below it are deleted: the check and the delete act on one folder, never the link's target.
    // The trusted walk follows a link only when it belongs to the running account or to the
    // owner of what it leads to, each link of a chain on its own; a refused one is named.
    void trustedWalk_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("refused"); // below the temporary folder
        QTest::newRow("real folders") << "real" << true << "";
        QTest::newRow("running account's link to another's folder") << "own" << true << "";
        QTest::newRow("link of the target's owner") << "sameOwner" << true << "";
        QTest::newRow("link of one account to another's folder") << "foreign" << false << "home/maya";
        // The first link belongs to root and is followed, but it leads to hop, which Artist owns
        // and which points into a folder of Other. The walk stops there and names hop, not the
        // link it started from.
        QTest::newRow("trusted link to a foreign link") << "chain" << false << "home/hop";
        QTest::newRow("relative link up and down") << "relative" << true << "";
        // Both links belong to the running account, so neither is refused for its owner. The walk
        // still has to end without opening, and it names no link.
        QTest::newRow("loop of links") << "loop" << false << "";
    }
    void trustedWalk()
    {
        QFETCH(QString, layout);
        QFETCH(bool, open);
        QFETCH(QString, refused);
        if (::geteuid() != 0)
            QSKIP("gives links and folders to other accounts, which needs root");
        const QString root = m_dir->path();
        const QString home = root + "/home";
        const QString others = root + "/others/maya";
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(others + "/2024") && QDir().mkpath(home + "/mine/2024"));
        // Each level is given away separately, because setOwner() changes one entry and not what
        // lies below it.
        QVERIFY(setOwner(home, Artist) && setOwner(home + "/mine", Artist) && setOwner(home + "/mine/2024", Artist));
        QVERIFY(setOwner(others, Other) && setOwner(others + "/2024", Other));
        const QString maya = home + "/maya";
        if (layout == "real") {
            QVERIFY(QDir().mkpath(maya + "/2024"));
        } else if (layout == "own" || layout == "foreign") {
            // The two layouts differ only in who owns the link: 0 is the running account, as the
            // skip above makes sure, while Artist owns neither the process nor the folder of
            // Other.
            QVERIFY(QFile::link(others, maya) && setOwner(maya, layout == "own" ? 0 : Artist));
        } else if (layout == "sameOwner") {
            QVERIFY(QFile::link(home + "/mine", maya) && setOwner(maya, Artist));
        } else if (layout == "chain") {
            QVERIFY(QFile::link(others, home + "/hop") && setOwner(home + "/hop", Artist));
            QVERIFY(QFile::link(home + "/hop", maya) && setOwner(maya, 0));
        } else if (layout == "relative") {
            // Starts from home, where the link lies: up to the root folder, down into home/mine,
            // up and down again. It ends in home/mine, owned by Artist like the link itself.
            QVERIFY(QFile::link("../home/mine/../mine", maya) && setOwner(maya, Artist));
        } else if (layout == "loop") {
            QVERIFY(QFile::link(home + "/loop", maya) && QFile::link(maya, home + "/loop"));
        }
        // The link is asked for with a folder below it, so it is met on the way and not as the
        // last component.
        const ConfinedFolder folder(maya + "/2024", ConfinedFolder::FolderLink::Trusted);
        QCOMPARE(folder.isOpen(), open);
        QCOMPARE(folder.refusedLink(), refused.isEmpty() ? QString() : root + "/" + refused);
    }

    // Folders a root run makes below another account's get that account as their owner.
    void trustedWalkMakesFoldersOfTheParentsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("gives folders to another account, which needs root");
        const QString home = m_dir->path() + "/home";
        QVERIFY(QDir().mkpath(home) && setOwner(home, Artist));
        // Both maya and 2024 are missing. The first takes its owner from home, the second from the
        // maya just made, so Artist has to pass down both levels.
        const ConfinedFolder folder(home + "/maya/2024", ConfinedFolder::FolderLink::Trusted,
                                    ConfinedFolder::MissingFolders::Make);
        QVERIFY(folder.isOpen());
        QCOMPARE(ownerOf(home + "/maya"), Artist);
        QCOMPARE(ownerOf(home + "/maya/2024"), Artist);
        // A link is followed only to what is there: nothing is made where it leads.
        QVERIFY(QFile::link(m_dir->path() + "/nowhere", home + "/gone") && setOwner(home + "/gone", Artist));
        // The link passes the owner check or not without changing the outcome: its target does not
        // exist, and Make must not create it.
        const ConfinedFolder through(home + "/gone/2024", ConfinedFolder::FolderLink::Trusted,
                                     ConfinedFolder::MissingFolders::Make);
        QVERIFY(!through.isOpen());
        QVERIFY(!QFileInfo::exists(m_dir->path() + "/nowhere"));
    }

    // A race that cannot be steered, so it is repeated: 6 runs of 300 deletions each while sub and
    // the link swap keep changing places. What must hold at every moment is that no file outside
    // goes.
    void subFolderSwappedWithALinkInALoop()
    {
        const int files = 300;
        int insideDeleted = 0;
        for (int run = 0; run < 6; ++run) {
            QTemporaryDir dir;
            QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
            const QString folder = dir.path() + "/tolvan";
            const QString outside = dir.path() + "/outside";
            for (int i = 0; i < files; ++i) {
                QVERIFY(writeBytes(QString("%1/sub/f%2.py").arg(folder).arg(i)));
                QVERIFY(writeBytes(QString("%1/f%2.py").arg(outside).arg(i)));
            }
            QVERIFY(QFile::link(outside, folder + "/swap"));
            ConfinedFolder confined(folder);
            Swapper swapper(folder + "/sub", folder + "/swap");
            QVERIFY(swapper.isRunning());
            for (int i = 0; i < files; ++i) {
                // Which of the three results comes back depends on what stands at sub at that
                // moment, so all three are accepted. Failed is not one of them.
                const ConfinedResult result = confined.removeFile(QString("sub/f%1.py").arg(i));
                QVERIFY(result == ConfinedResult::Done || result == ConfinedResult::Refused
                        || result == ConfinedResult::Missing);
            }
            swapper.stop();
            // Counted only after the swapper has stopped. All 300 files outside must still be
            // there, however the deletions fell.
            QCOMPARE(filesBelow(outside).size(), files);
            // Counts below the whole folder and not below sub, because the real folder may have
            // ended up under the name swap.
            insideDeleted += files - filesBelow(dir.path() + "/tolvan").size();
        }
        // Without this the test would also pass if every call were refused. At least one deletion
        // over all runs has to have reached the real folder.
        QVERIFY(insideDeleted > 0);
    }

private:
    // Lists each entry relative to the temporary folder. System brings in FIFOs and links without
    // a target; links are listed but not entered, as FollowSymlinks is not set. Sorting is needed
    // because the iterator promises no order and the lists are compared whole.
    QStringList everything() const
    {
        QStringList all;
        QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all.append(QDir(m_dir->path()).relativeFilePath(it.next()));
        all.sort();
        return all;
    }

    // Owns the tree on disk: resetting or destroying it deletes everything below, so the two paths
    // that follow are good only until the next init().
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_outside;
};

QTEST_GUILESS_MAIN(tst_ConfinedFolder)
#include "tst_confinedfolder.moc"
