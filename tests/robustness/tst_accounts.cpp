// pluginsetup run as root (as the client's installer runs it) over the folders of an artist's
// account, on a machine with another account: a link the artist planted on the way to a target,
// or swapped in while the run works, never makes root read, write or delete anything of the
// other account or of root's own; the artist's own links keep working; and what the run creates
// in the artist's folders belongs to the artist.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"
#include "tests/support/settingsbuilder.h"
#include "tests/support/swapper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Artist = 65534; // whose folders are configured
constexpr uid_t Other = 65533;  // another account of the machine, with no entry of its own in passwd

// Every entry below root (links not followed) with its owner and its content or link target.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        QByteArray what = QByteArray::number(status.st_uid) + ":" + QByteArray::number(status.st_mode, 8) + ":";
        if (S_ISLNK(status.st_mode))
            what += QFile::encodeName(QFile::symLinkTarget(path));
        else if (S_ISREG(status.st_mode))
            what += readBytes(path);
        entries.insert(path.mid(root.size()), what);
    }
    return entries;
}

bool chownTree(const QString &tree, uid_t owner)
{
    return QProcess::execute("chown", {"-R", "-h", QString("%1:%1").arg(owner), tree}) == 0;
}

bool setLinkOwner(const QString &link, uid_t owner)
{
    return ::lchown(QFile::encodeName(link).constData(), owner, owner) == 0;
}

// pluginsetup as the artist runs it, from the artist's own application folder.
int runAsArtist(AppFolder &app, const QStringList &arguments = {})
{
    QProcess process;
    process.setProgram("setpriv");
    process.setArguments(QStringList{QString("--reuid=%1").arg(Artist), QString("--regid=%1").arg(Artist), "--clear-groups",
                                     app.filePath("pluginsetup")}
                         + arguments);
    process.setWorkingDirectory(app.path());
    process.start();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

uid_t ownerOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_uid;
}

// The machine: the artist's home and the other account's home, each its owner's alone.
struct Machine
{
    QString root;
    QString artist() const { return root + "/artist"; }
    QString other() const { return root + "/other"; }
    // Apart from both, root's own.
    QString rootOnly() const { return root + "/rootonly"; }

    bool prepare() const
    {
        return QDir().mkpath(artist() + "/maya/2024/scripts") && QDir().mkpath(artist() + "/houdini20.0")
            && writeBytes(other() + "/maya/2024/scripts/userSetup.py", "import studio_other\n")
            && writeBytes(other() + "/houdini20.0/houdini.env", "OTHER = 1\n") && QDir().mkpath(other() + "/maya/2024/scripts/x")
            && QDir().mkpath(rootOnly() + "/sub") && chownTree(artist(), Artist) && chownTree(other(), Other)
            && QFile::setPermissions(other(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && QFile::setPermissions(rootOnly(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther);
    }
};

QByteArray settingsFor(const QString &maya, const QString &houdini)
{
    const SampleApplication &mayaRow = sampleApplication("maya");
    const SampleApplication &houdiniRow = sampleApplication("houdini");
    return SettingsBuilder()
        .user("artist")
        .version(mayaRow.versionKey, mayaRow.version)
        .version(houdiniRow.versionKey, houdiniRow.version)
        .pluginPath("maya", maya)
        .pluginPath("houdini", houdini);
}

} // namespace

class tst_Accounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linkToAnotherAccountRefusesTheTarget_data();
    void linkToAnotherAccountRefusesTheTarget();
    void ownLinksKeepWorking_data();
    void ownLinksKeepWorking();
    void swappedFolderLeadsNowhere_data();
    void swappedFolderLeadsNowhere();
};

void tst_Accounts::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: the run acts over the folders of two other accounts");
}

// A link of the artist's on the way to a target, to the other account's folder: the install
// refuses the target (its copy failure, naming the link in the log) and the uninstall leaves the
// other account's own install alone.
void tst_Accounts::linkToAnotherAccountRefusesTheTarget_data()
{
    QTest::addColumn<QString>("link");   // below the artist's home
    QTest::addColumn<QString>("target"); // below the other's home
    QTest::newRow("Maya folder itself") << "maya/2024" << "maya/2024";
    QTest::newRow("folder above the Maya folder") << "maya" << "maya";
    QTest::newRow("Maya scripts folder") << "maya/2024/scripts" << "maya/2024/scripts";
    QTest::newRow("Houdini folder") << "houdini20.0" << "houdini20.0";
}

void tst_Accounts::linkToAnotherAccountRefusesTheTarget()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    const Machine machine{app.filePath("machine")};
    QVERIFY(machine.prepare());

    // The other account's own install, made by a root run of its own.
    app.writeSettings(settingsFor(machine.other() + "/maya/2024", machine.other() + "/houdini20.0"));
    QCOMPARE(app.run(), 0);
    const QMap<QString, QByteArray> others = snapshot(machine.other());
    QVERIFY(others.contains("/maya/2024/scripts/tolvan/uninstall.ini"));

    const QString linkPath = machine.artist() + "/" + link;
    QVERIFY(QDir(linkPath).removeRecursively());
    QVERIFY(QFile::link(machine.other() + "/" + target, linkPath));
    QVERIFY(setLinkOwner(linkPath, Artist));
    app.writeSettings(settingsFor(machine.artist() + "/maya/2024", machine.artist() + "/houdini20.0"));

    const bool maya = link.startsWith("maya");
    const QString refusedDest = machine.artist() + QLatin1String(maya ? "/maya/2024/scripts/tolvan" : "/houdini20.0/Plugins/tolvan");
    QCOMPARE(app.run(), 2);
    QCOMPARE(snapshot(machine.other()), others);
    QVERIFY(app.readFile("pluginError.txt").contains("Could not copy file to: \n" + refusedDest.toUtf8()));
    const QStringList refusals = app.debugLines().filter("refusing a link of another account");
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.first().endsWith(debugQuoted(linkPath)), qPrintable(refusals.first()));

    QCOMPARE(app.run({"uninstallAllPlugins"}), 2);
    QCOMPARE(snapshot(machine.other()), others);
}

// Links the artist made to the artist's own folders, and a link of root's own, are followed,
// whether root or the artist runs; everything the run creates in a folder of the artist's (or of
// the other account's, through root's link) belongs to that folder's owner, as if the account
// had installed it.
void tst_Accounts::ownLinksKeepWorking_data()
{
    QTest::addColumn<QString>("link"); // what the Maya folder is
    QTest::newRow("no link") << "none";
    QTest::newRow("artist's link to the artist's folder") << "artist";
    QTest::newRow("root's link to the other account's folder") << "root";
    // An administrator moved the artist's Documents to another disk: the artist's own run
    // follows root's link as well.
    QTest::newRow("root's link to the artist's folder, the artist runs") << "administrator";
}

void tst_Accounts::ownLinksKeepWorking()
{
    QFETCH(QString, link);
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    const Machine machine{app.filePath("machine")};
    const bool artistRuns = link == "administrator";
    if (artistRuns)
        QVERIFY(chownTree(app.path(), Artist));
    QVERIFY(machine.prepare());
    const QString mayaFolder = machine.artist() + "/maya/2024";
    QString realMaya = mayaFolder;
    uid_t owner = Artist;
    if (link != "none") {
        realMaya = link == "root" ? QString(machine.other() + "/maya/2024") : QString(machine.artist() + "/Documents on D/maya2024");
        owner = link == "root" ? Other : Artist;
        QVERIFY(QDir(mayaFolder).removeRecursively());
        QVERIFY(QDir().mkpath(realMaya + "/scripts"));
        QVERIFY(chownTree(machine.artist(), Artist));
        QVERIFY(QFile::link(realMaya, mayaFolder));
        QVERIFY(setLinkOwner(mayaFolder, link == "artist" ? Artist : 0));
    }
    QFile::remove(realMaya + "/scripts/userSetup.py"); // made by the integration
    app.writeSettings(settingsFor(mayaFolder, machine.artist() + "/houdini20.0"));
    QCOMPARE(artistRuns ? runAsArtist(app) : app.run(), 0);
    QVERIFY(readBytes(realMaya + "/scripts/userSetup.py").contains("#tolvan_installed"));
    QVERIFY(readBytes(machine.artist() + "/houdini20.0/houdini.env").contains("#tolvan_installed"));

    const QStringList made = {realMaya + "/scripts/userSetup.py", realMaya + "/scripts/tolvan",
                              realMaya + "/scripts/tolvan/uninstall.ini", realMaya + "/scripts/tolvan/manager.cfg",
                              realMaya + "/scripts/tolvan/version.txt", realMaya + "/scripts/tolvan/icons/tolvan.png"};
    for (const QString &path : made)
        QVERIFY2(ownerOf(path) == owner, qPrintable(path + " belongs to " + QString::number(ownerOf(path))));
    const QString houdini = machine.artist() + "/houdini20.0";
    for (const QString &path : QStringList{houdini + "/houdini.env", houdini + "/Plugins", houdini + "/Plugins/tolvan/manager.cfg"})
        QVERIFY2(ownerOf(path) == Artist, qPrintable(path + " belongs to " + QString::number(ownerOf(path))));

    QCOMPARE(artistRuns ? runAsArtist(app, {"uninstallAllPlugins"}) : app.run({"uninstallAllPlugins"}), 0);
    QVERIFY(!QFileInfo::exists(realMaya + "/scripts/tolvan"));
    QVERIFY(!QFileInfo::exists(realMaya + "/scripts/userSetup.py"));
}

// The artist swaps a folder of the plug-in for a link to a foreign folder, over and over, while
// root installs: whatever the race gives, root writes nothing into the other account's
// userSetup.py or a root-only folder, and the sweep of moved-aside files deletes nothing there.
void tst_Accounts::swappedFolderLeadsNowhere_data()
{
    QTest::addColumn<QString>("swapped"); // below the plug-in folder's parent
    QTest::addColumn<QString>("foreign"); // "other": the other account's scripts/x; "root": rootonly/sub
    QTest::addColumn<bool>("uninstall");  // the race is run against the uninstall of a fresh install
    QTest::newRow("plug-in folder to the other account's") << "tolvan" << "other" << false;
    QTest::newRow("plug-in folder to a root-only folder") << "tolvan" << "root" << false;
    QTest::newRow("icons sub-folder for the sweep") << "tolvan/icons" << "root" << false;
    QTest::newRow("uninstall: plug-in folder to the other account's") << "tolvan" << "other" << true;
}

void tst_Accounts::swappedFolderLeadsNowhere()
{
    QFETCH(QString, swapped);
    QFETCH(QString, foreign);
    QFETCH(bool, uninstall);
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(app.copySamplePayload({"maya_ML3", "houdini"}));
    const Machine machine{app.filePath("machine")};
    QVERIFY(machine.prepare());
    // A leftover's name, which only the sweep of a plug-in folder deletes.
    QVERIFY(writeBytes(machine.rootOnly() + "/sub/.tolvan.png.0123abcd.tolvan-inuse", "root's"));
    QVERIFY(writeBytes(machine.rootOnly() + "/sub/userSetup.py", "root's\n"));
    const QString target = foreign == "other" ? QString(machine.other() + "/maya/2024/scripts/x")
                                              : QString(machine.rootOnly() + "/sub");
    // What an uninstall deletes in a plug-in folder, and a backup that equals the user's file.
    for (const char *name : {"uninstall.ini", "manager.cfg"})
        QVERIFY(writeBytes(machine.other() + "/maya/2024/scripts/x/" + name, "the other account's\n"));
    QVERIFY(writeBytes(machine.other() + "/maya/2024/scripts/x/userSetup.py.tolvanbackup", "import studio_other\n"));
    QVERIFY(chownTree(machine.other(), Other));
    const QString scripts = machine.artist() + "/maya/2024/scripts";
    app.writeSettings(settingsFor(machine.artist() + "/maya/2024", machine.artist() + "/houdini20.0"));
    QCOMPARE(app.run(), 0);
    const QMap<QString, QByteArray> others = snapshot(machine.other());
    const QMap<QString, QByteArray> roots = snapshot(machine.rootOnly());

    const QString folder = scripts + "/" + swapped;
    const QString swap = folder + ".swap";
    for (int run = 0; run < 12; ++run) {
        // Each run starts with the real folder in place, the link beside it, and a plug-in that
        // is not current, so that it is deployed and tied in anew.
        if (QFileInfo(folder).isSymLink()) {
            QVERIFY(QFile::remove(folder));
            if (QFileInfo(swap).isDir() && !QFileInfo(swap).isSymLink())
                QVERIFY(QFile::rename(swap, folder));
        }
        if (QFileInfo(swap).isSymLink())
            QVERIFY(QFile::remove(swap));
        else
            QDir(swap).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target, swap));
        QVERIFY(setLinkOwner(swap, Artist));
        QFile::remove(scripts + "/tolvan/version.txt");
        if (uninstall)
            QCOMPARE(app.run(), 0);
        {
            Swapper swapper(folder, swap);
            QVERIFY(swapper.isRunning());
            app.run(uninstall ? QStringList{"uninstallAllPlugins"} : QStringList());
        }
        QCOMPARE(snapshot(machine.other()), others);
        QCOMPARE(snapshot(machine.rootOnly()), roots);
    }
}

QTEST_GUILESS_MAIN(tst_Accounts)
#include "tst_accounts.moc"
