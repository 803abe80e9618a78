// Replacing a file whole: complete or not at all, owner and permissions kept, links and FIFOs
// handled by the link rule, and nothing left beside the file after a failure.

#include "safefiles/filereplace.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using safefiles::FileStatus;
using safefiles::LinkRule;

// Qt Test can carry these enums in data columns and QFETCH them only once they are known to the
// meta-type system.
Q_DECLARE_METATYPE(safefiles::LinkRule)
Q_DECLARE_METATYPE(safefiles::FileStatus)

namespace {

// Serves as user and as group number, since setOwner and runAsNobody use one value for both.
constexpr uid_t Nobody = 65534;

// Looks at the entry itself and does not follow a link. When lstat fails the result stays zeroed,
// so the S_ISREG and S_ISLNK checks on it are false.
struct stat statOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Changes the link and not its target when path is a link, which lets a test give the two
// different owners.
bool setOwner(const QString &path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

// Runs check in a child process as the unprivileged user; true when it returned true there.
bool runAsNobody(const std::function<bool()> &check)
{
    // The child works on a copy of the parent's memory, so nothing but its exit status comes back:
    // 0 for true, 1 for false or for privileges that could not be dropped. A failed fork or a
    // child killed by a signal also gives false.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first and the user last, because a process that is no longer root may not
        // change its groups. Setting the real, effective and saved numbers together leaves no way
        // back to root.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0
            && ::setresuid(Nobody, Nobody, Nobody) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// While it lives, no file of this process may grow beyond limit bytes: a disk that is full.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        // The hard limit keeps its old value; an unprivileged process could not raise it again,
        // and the destructor has to restore the soft one.
        const struct rlimit limited = {limit, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is lifted before the old signal handling returns, so no write can meet the limit
    // while the signal would end the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    struct rlimit m_old = {};
    void (*m_handler)(int) = nullptr;
};

// Every entry of the folder, links and FIFOs included.
QStringList entriesIn(const QString &folder)
{
    // QDir::System is what makes Qt list FIFOs and dangling links. The default order is by name,
    // so the result can be compared with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

safefiles::ReplaceRules rulesFor(LinkRule links)
{
    safefiles::ReplaceRules rules;
    rules.links = links;
    return rules;
}

} // namespace

// The tests work on one path, m_file, in a folder made anew for each test and data row. Most of
// them set up what stands at that path, call the replacement and then compare content, ownership
// or inode, and the folder's listing.
class tst_FileReplace : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each of its rows. Resetting the pointer
    // deletes the previous folder, so no row sees what an earlier one left.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        m_file = m_dir->path() + "/userSetup.py";
    }

    void replacesOrCreates_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        // The mode is not used in this row, as there is no file to set it on.
        QTest::newRow("new file") << false << 0;
        QTest::newRow("existing file keeps its permissions") << true << 0640;
        QTest::newRow("read-only for its group and others") << true << 0604;
    }
    void replacesOrCreates()
    {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        if (exists) {
            QVERIFY(writeBytes(m_file, "old content\n"));
            // chmod sets the mode exactly, whereas a mode given at creation would be cut by the
            // umask.
            QVERIFY(::chmod(QFile::encodeName(m_file).constData(), mode_t(mode)) == 0);
        }
        const safefiles::FileResult result = safefiles::replaceFile(m_file, "new\ncontent", rulesFor(LinkRule::FollowTrustedLink));
        QVERIFY2(result.ok(), qPrintable(result.errorString));
        QCOMPARE(readBytes(m_file), QByteArray("new\ncontent"));
        // The mask drops the file type: a regular file with st_mode 0100640 compares as 0640.
        if (exists)
            QCOMPARE(int(statOf(m_file).st_mode & 07777), mode);
        QCOMPARE(entriesIn(m_dir->path()),
                 QStringList{"userSetup.py"});
    }

    // A root run over the user's file: the file stays the user's.
    void rootRunKeepsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QVERIFY(writeBytes(m_file, "mine\n"));
        QVERIFY(setOwner(m_file, Nobody));
        QVERIFY(::chmod(QFile::encodeName(m_file).constData(), 0600) == 0);
        // A new file made by root would belong to root, so the owner and group have to be carried
        // over for the checks below to hold.
        QVERIFY(safefiles::replaceFile(m_file, "mine\nand more\n", rulesFor(LinkRule::FollowTrustedLink)).ok());
        const struct stat after = statOf(m_file);
        QCOMPARE(after.st_uid, Nobody);
        QCOMPARE(after.st_gid, gid_t(Nobody));
        QCOMPARE(int(after.st_mode & 07777), 0600);
        QCOMPARE(readBytes(m_file), QByteArray("mine\nand more\n"));
    }

    // Who may not give the replacement the file's owner writes the file over itself; when that
    // write does not fit, the old content is put back.
    void fileOfAnotherOwnerIsWrittenInPlace_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::newRow("content fits") << true;
        QTest::newRow("disk full half-way") << false;
    }
    // The inode tells the two ways of replacing apart: putting a new file at the name would change
    // it, while writing into the existing file keeps it.
    void fileOfAnotherOwnerIsWrittenInPlace()
    {
        QFETCH(bool, fits);
        if (::geteuid() != 0)
            QSKIP("the fixture needs root to hand the folder to another user");
        QVERIFY(writeBytes(m_file, "root's file, writable for all\n"));
        QVERIFY(::chmod(QFile::encodeName(m_file).constData(), 0666) == 0);
        // QTemporaryDir makes the folder accessible to its owner alone. Opening it up lets the
        // unprivileged user reach the file and create others beside it, so what remains denied is
        // giving a file to root.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        const ino_t inode = statOf(m_file).st_ino;
        // 65536 bytes against a limit of 4096 fail part of the way through, while the 30 bytes of
        // old content still fit when they are put back.
        const QByteArray content = fits ? QByteArray("new content\n") : QByteArray(64 * 1024, 'x');
        const QString file = m_file;
        const bool replaced = runAsNobody([&] {
            // Set inside the child, so the limit ends with it and the parent's own writes are not
            // affected.
            const FileSizeLimit limit(fits ? RLIM_INFINITY : 4096);
            return safefiles::replaceFile(file, content, rulesFor(LinkRule::FollowTrustedLink)).ok();
        });
        QCOMPARE(replaced, fits);
        QCOMPARE(readBytes(m_file), fits ? content : QByteArray("root's file, writable for all\n"));
        QCOMPARE(statOf(m_file).st_ino, inode);
        QCOMPARE(statOf(m_file).st_uid, uid_t(0));
        // An attempt at a temporary file, if there was one, must have been cleaned up by the
        // unprivileged user too.
        QCOMPARE(entriesIn(m_dir->path()),
                 QStringList{"userSetup.py"});
    }

    // A write that does not go through leaves the old file and no temporary file beside it.
    void failedWriteLeavesFileAsItWas_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing file") << true;
        QTest::newRow("new file") << false;
    }
    void failedWriteLeavesFileAsItWas()
    {
        QFETCH(bool, exists);
        if (exists)
            QVERIFY(writeBytes(m_file, "old content\n"));
        // Declared outside the block so that it outlives the limit; the checks, and what the test
        // framework writes, come after the limit is lifted.
        safefiles::FileResult result;
        {
            const FileSizeLimit limit(8192);
            // 100000 bytes cannot fit under 8192, so the write fails whether or not a file was
            // there before.
            result = safefiles::replaceFile(m_file, QByteArray(100000, 'x'), rulesFor(LinkRule::FollowTrustedLink));
        }
        QCOMPARE(result.status, FileStatus::Failed);
        QVERIFY(!result.errorString.isEmpty());
        QCOMPARE(QFile::exists(m_file), exists);
        if (exists)
            QCOMPARE(readBytes(m_file), QByteArray("old content\n"));
        // For the new file the folder must be empty: neither a partial file at the name nor a
        // temporary one.
        QCOMPARE(entriesIn(m_dir->path()),
                 exists ? QStringList{"userSetup.py"} : QStringList());
    }

    void fileChangedSinceReadIsNotReplaced()
    {
        QVERIFY(writeBytes(m_file, "as read\n"));
        QByteArray content;
        safefiles::FileState state;
        // The state taken with the content is handed to replaceFile later, which compares it with
        // what then stands at the name.
        QVERIFY(safefiles::readWholeFile(m_file, LinkRule::FollowTrustedLink, content, &state).ok());
        // Another program replaces the file meanwhile.
        QVERIFY(writeBytes(m_dir->path() + "/other", "someone else's\n"));
        // The rename puts a different file at the name, so the earlier state no longer describes
        // it, and writing the block would lose the other program's text.
        QVERIFY(::rename(QFile::encodeName(m_dir->path() + "/other").constData(), QFile::encodeName(m_file).constData()) == 0);
        QCOMPARE(safefiles::replaceFile(m_file, content + "block\n", rulesFor(LinkRule::FollowTrustedLink), &state).status,
                 FileStatus::Failed);
        QCOMPARE(readBytes(m_file), QByteArray("someone else's\n"));
    }

    // What stands at the name, who owns it, and what reading and replacing make of it.
    void entriesAtTheName_data()
    {
        QTest::addColumn<QString>("entry");     // "link", "fifo", "folder", "dangling link"
        QTest::addColumn<uint>("linkOwner");    // owner of the link (root runs only)
        QTest::addColumn<uint>("targetOwner");  // owner of the link's target (root runs only)
        QTest::addColumn<LinkRule>("links");
        QTest::addColumn<FileStatus>("read");
        QTest::addColumn<FileStatus>("replaced");
        QTest::addColumn<QString>("afterwards"); // "target written", "real file", "unchanged"

        const uint me = ::geteuid();
        // Under this rule the name itself matters: a link or FIFO there reads as Missing and is
        // replaced by a regular file.
        const LinkRule ours = LinkRule::ReplaceLink;
        const LinkRule users = LinkRule::FollowTrustedLink;
        QTest::newRow("our folder: link replaced, never followed")
            << "link" << me << me << ours << FileStatus::Missing << FileStatus::Done << "real file";
        QTest::newRow("our folder: FIFO replaced, never opened")
            << "fifo" << me << me << ours << FileStatus::Missing << FileStatus::Done << "real file";
        QTest::newRow("user's file: own link followed")
            << "link" << me << me << users << FileStatus::Done << FileStatus::Done << "target written";
        QTest::newRow("user's file: FIFO refused")
            << "fifo" << me << me << users << FileStatus::Refused << FileStatus::Refused << "unchanged";
        QTest::newRow("user's file: folder refused")
            << "folder" << me << me << users << FileStatus::Refused << FileStatus::Refused << "unchanged";
        QTest::newRow("user's file: link to a missing file refused")
            << "dangling link" << me << me << users << FileStatus::Refused << FileStatus::Refused << "unchanged";
        // These rows need owners other than the current user, which only root can set. In the
        // first, user 65534 owns the link and root the target, and it is refused; in the second
        // both belong to 65534, and it is followed.
        if (me == 0) {
            QTest::newRow("user's file: another user's link to root's file refused")
                << "link" << uint(Nobody) << 0u << users << FileStatus::Refused << FileStatus::Refused << "unchanged";
            QTest::newRow("user's file: link and target of the same user followed")
                << "link" << uint(Nobody) << uint(Nobody) << users << FileStatus::Done << FileStatus::Done
                << "target written";
        }
    }
    void entriesAtTheName()
    {
        QFETCH(QString, entry);
        QFETCH(uint, linkOwner);
        QFETCH(uint, targetOwner);
        QFETCH(LinkRule, links);
        QFETCH(FileStatus, read);
        QFETCH(FileStatus, replaced);
        QFETCH(QString, afterwards);

        const QString target = m_dir->path() + "/elsewhere/target";
        // Made for each kind of entry, even those that do not point to it. writeBytes creates the
        // folder "elsewhere" on the way, which is why the final listing names it.
        QVERIFY(writeBytes(target, "target's content\n"));
        QVERIFY(setOwner(target, targetOwner));
        const QByteArray native = QFile::encodeName(m_file);
        if (entry == "link") {
            QVERIFY(QFile::link(target, m_file));
            QVERIFY(setOwner(m_file, linkOwner));
        } else if (entry == "dangling link") {
            QVERIFY(QFile::link(m_dir->path() + "/nothing", m_file));
        } else if (entry == "fifo") {
            // No one has the FIFO open for writing, so a plain blocking open for reading would
            // wait for ever.
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else {
            QVERIFY(QDir().mkpath(m_file));
        }
        // Taken before any call, so that "unchanged" can be checked against the entry's own inode
        // and mode.
        const struct stat before = statOf(m_file);

        // A reading that blocked on the FIFO would hang here.
        QByteArray content;
        const safefiles::FileResult readResult = safefiles::readWholeFile(m_file, links, content);
        QCOMPARE(readResult.status, read);
        // For Missing and Refused the content stays empty, so nothing of the target reaches the
        // caller.
        QCOMPARE(content, read == FileStatus::Done ? QByteArray("target's content\n") : QByteArray());
        QCOMPARE(safefiles::replaceFile(m_file, "ours\n", rulesFor(links)).status, replaced);

        if (afterwards == "real file") {
            QVERIFY(S_ISREG(statOf(m_file).st_mode));
            QCOMPARE(readBytes(m_file), QByteArray("ours\n"));
            // The link was replaced and not written through, so the target keeps its text.
            QCOMPARE(readBytes(target), QByteArray("target's content\n"));
        } else if (afterwards == "target written") {
            // The name is still a link: the new content went to the target, which also keeps its
            // owner.
            QVERIFY(S_ISLNK(statOf(m_file).st_mode));
            QCOMPARE(readBytes(target), QByteArray("ours\n"));
            QCOMPARE(statOf(target).st_uid, uid_t(targetOwner));
        } else {
            QCOMPARE(statOf(m_file).st_ino, before.st_ino);
            // The whole mode is compared, file type included, so a FIFO or folder turned into
            // something else would show.
            QCOMPARE(statOf(m_file).st_mode, before.st_mode);
            QCOMPARE(readBytes(target), QByteArray("target's content\n"));
        }
        QCOMPARE(entriesIn(m_dir->path()),
                 QStringList({"elsewhere", "userSetup.py"}));
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(tst_FileReplace)
#include "tst_filereplace.moc"
