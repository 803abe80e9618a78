// The user's start-up files (userSetup.py, houdini.env) and manager.cfg when the disk is full,
// when links or FIFOs were planted at their names, and when the installer runs as root over the
// user's folders: nothing of the user's is lost, read for another account or handed to root, and
// every step that could not be done is reported.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t User = 65534; // the artist, when root runs the installer over their folders

// Maya and Houdini below one machine folder.
struct Machine
{
    QString root;
    QString maya() const { return root + "/maya/2024/scripts/tolvan"; }
    QString userSetup() const { return root + "/maya/2024/scripts/userSetup.py"; }
    QString houdini() const { return root + "/houdini20.0/Plugins/tolvan"; }
    QString houdiniEnv() const { return root + "/houdini20.0/houdini.env"; }
    QByteArray settings() const { return sampleSettings(root, {sampleApplication("maya"), sampleApplication("houdini")}); }
    QString mayaError() const { return "Could not copy userSetup.py file to: " + maya(); }
    QString houdiniError() const { return "Could not write houdini.env file: " + houdiniEnv(); }
    static QString configError(const QString &destination) { return "Could not write config file in: \n" + destination + "/manager.cfg"; }
};

// A user's userSetup.py larger than a few pages, so a full disk can cut it anywhere.
QByteArray largeUserSetup()
{
    QByteArray content = "import os\n";
    for (int i = 0; content.size() < 96 * 1024; ++i)
        content += "STUDIO_SETTING_" + QByteArray::number(i) + " = os.environ.get('SETTING_" + QByteArray::number(i) + "')\n";
    return content;
}

QByteArray largeHoudiniEnv()
{
    QByteArray content;
    for (int i = 0; content.size() < 24 * 1024; ++i)
        content += "JOB_" + QByteArray::number(i) + " = /jobs/" + QByteArray::number(i) + "\n";
    return content;
}

QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether the folder holds nothing but (some of) the names given.
bool onlyEntries(const QString &folder, const QStringList &names)
{
    const QStringList entries = entriesIn(folder);
    return std::all_of(entries.cbegin(), entries.cend(), [&names](const QString &entry) { return names.contains(entry); });
}

// A tmpfs of its own, which a filler file brings down to any free space.
class SmallDisk
{
public:
    SmallDisk()
    {
        m_mounted = m_dir.isValid()
            && QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", m_dir.path()}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {m_dir.path()});
    }
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

    // Fills the disk up to freeBytes of room.
    bool leaveFree(qint64 freeBytes) const
    {
        const QByteArray filler = QFile::encodeName(fillerPath());
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const QByteArray chunk(64 * 1024, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t written = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (written <= 0)
                break;
            size += written;
        }
        const bool ok = ::ftruncate(fd, off_t(qMax<qint64>(0, size - freeBytes))) == 0;
        ::close(fd);
        return ok;
    }
    void release() const { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_dir.path() + "/filler"; }

    QTemporaryDir m_dir;
    bool m_mounted = false;
};

bool chownTree(const QString &tree, uid_t owner)
{
    return QProcess::execute("chown", {"-R", QString("%1:%1").arg(owner), tree}) == 0;
}

bool setOwner(const QString &path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

struct stat statOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Whether any file below root holds text (links not followed: they are not copies).
bool anyFileHolds(const QString &root, const QByteArray &text)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (readBytes(it.next()).contains(text))
            return true;
    }
    return false;
}

} // namespace

class tst_StartUpFiles : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskSweep_data();
    void fullDiskSweep();
    void plantedEntries_data();
    void plantedEntries();
    void rootRunKeepsOwnerAndMode_data();
    void rootRunKeepsOwnerAndMode();
};

// Free space from none up to enough, one page at a time: at every level each of the user's
// files and each manager.cfg is either as it was or complete, and every one that is not
// complete is named in pluginError.txt (Maya's also in the exit status).
void tst_StartUpFiles::fullDiskSweep_data()
{
    QTest::addColumn<QByteArray>("userSetup");
    QTest::addColumn<QByteArray>("houdiniEnv");
    QTest::newRow("first integration") << largeUserSetup() << largeHoudiniEnv();
    QTest::newRow("moved plug-in folder")
        << largeUserSetup() + "#tolvan_installed\n\tsys.path.append( importable_path(u'/old/scripts/tolvan'))\n"
        << largeHoudiniEnv() + "#tolvan_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\nMINE = 1\n";
}

void tst_StartUpFiles::fullDiskSweep()
{
    QFETCH(QByteArray, userSetup);
    QFETCH(QByteArray, houdiniEnv);
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    const SmallDisk disk;
    if (!disk.isMounted())
        QSKIP("mounting a tmpfs is not allowed here, so no disk can run full");
    const Machine machine{disk.path() + "/machine"};
    app.writeSettings(machine.settings());
    const auto prepare = [&] {
        QDir(machine.root).removeRecursively();
        return writeBytes(machine.userSetup(), userSetup) && writeBytes(machine.houdiniEnv(), houdiniEnv);
    };

    QVERIFY(prepare());
    QCOMPARE(app.run(), 0);
    const QByteArray completeUserSetup = readBytes(machine.userSetup());
    const QByteArray completeHoudiniEnv = readBytes(machine.houdiniEnv());
    const QByteArray completeConfig = readBytes(machine.maya() + "/manager.cfg");
    QVERIFY(completeUserSetup != userSetup && completeHoudiniEnv != houdiniEnv && !completeConfig.isEmpty());

    int failedLevels = 0;
    for (qint64 free = 0;; free += 4096) {
        QVERIFY2(free < 4 * 1024 * 1024, "the install never succeeded");
        QVERIFY(prepare());
        QVERIFY(disk.leaveFree(free));
        const int status = app.run();
        disk.release();
        const QString level = QString("at %1 bytes free").arg(free);
        const QStringList errors = QString::fromUtf8(app.readFile("pluginError.txt")).split('\n');

        const QByteArray userSetupAfter = readBytes(machine.userSetup());
        QVERIFY2(userSetupAfter == userSetup || userSetupAfter == completeUserSetup, qPrintable(level));
        if (userSetupAfter != completeUserSetup) {
            QVERIFY2(status > 0, qPrintable(level));
            QVERIFY2(errors.contains(machine.mayaError()), qPrintable(level));
        }
        const QByteArray houdiniEnvAfter = readBytes(machine.houdiniEnv());
        QVERIFY2(houdiniEnvAfter == houdiniEnv || houdiniEnvAfter == completeHoudiniEnv, qPrintable(level));
        if (houdiniEnvAfter != completeHoudiniEnv)
            QVERIFY2(errors.contains(machine.houdiniError()), qPrintable(level));
        for (const QString &destination : {machine.maya(), machine.houdini()}) {
            const QString config = destination + "/manager.cfg";
            const bool complete = readBytes(config) == completeConfig;
            QVERIFY2(complete || !QFile::exists(config), qPrintable(level + ": " + config));
            if (!complete) {
                QVERIFY2(status > 0, qPrintable(level));
                QVERIFY2(errors.join('\n').contains(Machine::configError(destination)), qPrintable(level));
            }
        }
        // The backup is the user's file as it was, or not there.
        const QString backup = machine.maya() + "/userSetup.py.tolvanbackup";
        QVERIFY2(!QFile::exists(backup) || readBytes(backup) == userSetup, qPrintable(level));
        // No temporary file stays beside the user's files.
        QVERIFY2(onlyEntries(machine.root + "/maya/2024/scripts", {"tolvan", "userSetup.py"}), qPrintable(level));
        QVERIFY2(onlyEntries(machine.root + "/houdini20.0", {"Plugins", "houdini.env"}), qPrintable(level));

        if (status == 0 && app.readFile("pluginError.txt").isEmpty()) {
            QCOMPARE(userSetupAfter, completeUserSetup);
            QCOMPARE(houdiniEnvAfter, completeHoudiniEnv);
            break;
        }
        ++failedLevels;
    }
    QVERIFY(failedLevels > 10);
}

// Root runs the install over the user's folders, in which the user planted a link or a FIFO at
// the name of a file the installer reads and replaces. The user's own start-up file may be a
// link the user made to a file of their own; a link to a file of another account is refused with
// the step's failure line, and so is a FIFO; in our own folder (manager.cfg) the link or FIFO is
// replaced by a real file. Nothing is ever read through a refused link, and nothing hangs.
void tst_StartUpFiles::plantedEntries_data()
{
    QTest::addColumn<QString>("role");     // "userSetup.py", "houdini.env", "manager.cfg"
    QTest::addColumn<QString>("entry");    // "user's link to root's file", "user's link to user's file", "root's link", "fifo"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");    // "maya", "houdini" or "" for none
    QTest::addColumn<QString>("outcome");  // "refused", "followed", "replaced"

    QTest::newRow("userSetup.py: the user's link to root's file")
        << "userSetup.py" << "user's link to root's file" << 3 << "maya" << "refused";
    QTest::newRow("userSetup.py: the user's link to the user's file")
        << "userSetup.py" << "user's link to user's file" << 0 << "" << "followed";
    QTest::newRow("userSetup.py: the running account's link") << "userSetup.py" << "root's link" << 0 << "" << "followed";
    QTest::newRow("userSetup.py: FIFO") << "userSetup.py" << "fifo" << 3 << "maya" << "refused";
    QTest::newRow("houdini.env: the user's link to root's file")
        << "houdini.env" << "user's link to root's file" << 0 << "houdini" << "refused";
    QTest::newRow("houdini.env: the user's link to the user's file")
        << "houdini.env" << "user's link to user's file" << 0 << "" << "followed";
    QTest::newRow("houdini.env: FIFO") << "houdini.env" << "fifo" << 0 << "houdini" << "refused";
    QTest::newRow("manager.cfg: the user's link to root's file")
        << "manager.cfg" << "user's link to root's file" << 0 << "" << "replaced";
    QTest::newRow("manager.cfg: FIFO") << "manager.cfg" << "fifo" << 0 << "" << "replaced";
}

void tst_StartUpFiles::plantedEntries()
{
    QFETCH(QString, role);
    QFETCH(QString, entry);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, outcome);
    if (::geteuid() != 0)
        QSKIP("the owners of links and files can only be set by root");

    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    QTemporaryDir machineDir;
    QTemporaryDir rootDir;
    const Machine machine{machineDir.path()};
    app.writeSettings(machine.settings());
    const QByteArray secret = "root only: not for the user\n";
    const QString rootFile = rootDir.path() + "/secret";
    QVERIFY(writeBytes(rootFile, secret));
    QVERIFY(::chmod(QFile::encodeName(rootFile).constData(), 0600) == 0);
    const QByteArray shared = "SHARED = 1\n";
    const QString userFile = machine.root + "/studio/shared";
    QVERIFY(writeBytes(userFile, shared));
    QVERIFY(writeBytes(machine.userSetup(), "import os\n"));
    QVERIFY(writeBytes(machine.houdiniEnv(), "JOB = /jobs\n"));
    QVERIFY(QDir().mkpath(machine.maya()));
    QVERIFY(chownTree(machine.root, User));

    const QString file = role == "userSetup.py" ? machine.userSetup()
        : role == "houdini.env"                 ? machine.houdiniEnv()
                                                : machine.maya() + "/manager.cfg";
    QFile::remove(file);
    const QString target = entry == "user's link to user's file" ? userFile : rootFile;
    if (entry == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0666) == 0);
    } else {
        QVERIFY(QFile::link(target, file));
        if (entry != "root's link")
            QVERIFY(setOwner(file, User));
    }
    const struct stat before = statOf(file);
    const QByteArray targetBefore = readBytes(target);

    QCOMPARE(app.run(), status);
    const QString errors = QString::fromUtf8(app.readFile("pluginError.txt"));
    QCOMPARE(errors, error == "maya"  ? machine.mayaError() + "\n"
                     : error == "houdini" ? machine.houdiniError() + "\n"
                                          : QString());
    QCOMPARE(readBytes(rootFile), entry == "root's link" ? readBytes(rootFile) : secret);
    QVERIFY2(entry == "root's link" || !anyFileHolds(machine.root, "root only"), "root's file was read for the user");
    if (outcome == "refused") {
        QCOMPARE(statOf(file).st_ino, before.st_ino);
        QCOMPARE(statOf(file).st_mode, before.st_mode);
        if (entry != "fifo")
            QCOMPARE(readBytes(target), targetBefore);
    } else if (outcome == "followed") {
        QVERIFY(S_ISLNK(statOf(file).st_mode));
        QVERIFY(readBytes(target).startsWith(targetBefore));
        QVERIFY(readBytes(target).contains("#tolvan_installed"));
        QCOMPARE(statOf(target).st_uid, entry == "root's link" ? uid_t(0) : User);
    } else {
        QVERIFY(S_ISREG(statOf(file).st_mode));
        QCOMPARE(textLines(file).size(), 7);
        QCOMPARE(readBytes(target), targetBefore);
    }
}

// Root runs the install over files the user owns: each replaced file keeps its owner, group
// and permissions, so the user can still edit it afterwards.
void tst_StartUpFiles::rootRunKeepsOwnerAndMode_data()
{
    QTest::addColumn<QByteArray>("userSetup");
    QTest::addColumn<QByteArray>("houdiniEnv");
    QTest::newRow("first integration") << QByteArray("import os\n") << QByteArray("JOB = /jobs\n");
    QTest::newRow("moved plug-in folder")
        << QByteArray("import os\n#tolvan_installed\n\tsys.path.append( importable_path(u'/old/scripts/tolvan'))\n")
        << QByteArray("#tolvan_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\n");
}

void tst_StartUpFiles::rootRunKeepsOwnerAndMode()
{
    QFETCH(QByteArray, userSetup);
    QFETCH(QByteArray, houdiniEnv);
    if (::geteuid() != 0)
        QSKIP("only a root run can hand a file to root");
    AppFolder app;
    QVERIFY2(app.isValid(), qPrintable(app.errorString()));
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    QTemporaryDir machineDir;
    const Machine machine{machineDir.path()};
    app.writeSettings(machine.settings());
    QVERIFY(writeBytes(machine.userSetup(), userSetup));
    QVERIFY(writeBytes(machine.houdiniEnv(), houdiniEnv));
    const QString config = machine.maya() + "/manager.cfg";
    QVERIFY(writeBytes(config, "an older user\n"));
    QVERIFY(chownTree(machine.root, User));
    const QList<QPair<QString, int>> files = {{machine.userSetup(), 0640}, {machine.houdiniEnv(), 0604}, {config, 0660}};
    for (const auto &file : files)
        QVERIFY(::chmod(QFile::encodeName(file.first).constData(), mode_t(file.second)) == 0);

    QCOMPARE(app.run(), 0);
    QCOMPARE(app.readFile("pluginError.txt"), QByteArray());
    for (const auto &file : files) {
        const struct stat after = statOf(file.first);
        QCOMPARE(after.st_uid, User);
        QCOMPARE(after.st_gid, gid_t(User));
        QCOMPARE(int(after.st_mode & 07777), file.second);
    }
    QVERIFY(readBytes(machine.userSetup()).contains("importable_path(u'" + machine.maya().toUtf8() + "')"));
    QVERIFY(readBytes(machine.houdiniEnv()).contains("HOUDINI_PATH = \"" + machine.houdini().toUtf8() + ";$HOUDINI_PATH;&\""));
    QVERIFY(readBytes(config).startsWith("artist\n"));
}

QTEST_GUILESS_MAIN(tst_StartUpFiles)
#include "tst_startupfiles.moc"
