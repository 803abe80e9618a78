// Installs, upgrades, reinstalls and uninstalls of the built installer, killed at random
// moments, a hundred times over. Whatever moment a kill hits:
// - a normal install afterwards leaves every plug-in complete and integrated;
// - a final complete uninstall leaves nothing of ours (plug-in files, journals, manager.cfg,
//   version files) and every other file as it was. The integrations into the user's start-up
//   files are not undone by any uninstall; those files must still hold all of the user's text.

#include "tests/support/appfolder.h"
#include "tests/support/fixtures.h"
#include "tests/support/sampleapplications.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

namespace {

const char Marker[] = "#tolvan_installed";
const QByteArray UserSetupContent = "import os\nSTUDIO_SETTING = 1\n";
const QByteArray HoudiniEnvContent = "JOB = /jobs\n";

// One configured application, where its plug-in comes from and goes to.
struct Plugin
{
    const char *keyword;
    const char *payloadFolder; // below plugins/
    QString dest;              // set per machine
};

enum class Run { InstallFirst, InstallSecond, Reinstall, UninstallAll };

const char *runName(Run run)
{
    switch (run) {
    case Run::InstallFirst:
        return "install of the first version";
    case Run::InstallSecond:
        return "upgrade to the second version";
    case Run::Reinstall:
        return "reinstall";
    case Run::UninstallAll:
        return "uninstall";
    }
    return "";
}

// Every file below root with its content.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (const QString &file : filesBelow(root))
        files.insert(file, readBytes(root + "/" + file));
    return files;
}

} // namespace

class tst_KilledRuns : public QObject
{
    Q_OBJECT

private slots:
    void hundredKillsLoseNothingAndLeaveNothing();

private:
    bool makeSecondVersion();
    void usePayload(int version);
    QByteArray settings(int version) const;
    int runKilled(Run run, qint64 delay);
    QStringList problemsOfInstall(int version) const;

    QScopedPointer<AppFolder> m_app;
    QString m_machine;
    QList<Plugin> m_plugins;
    int m_payload = 1;
};

// Both versions ship a sub-folder of many small files, so that kills land amid the copying;
// the second ships a file more in a new sub-folder and drops one the first shipped.
bool tst_KilledRuns::makeSecondVersion()
{
    bool ok = true;
    for (const Plugin &plugin : m_plugins) {
        for (int i = 0; i < 150 && ok; ++i)
            ok = m_app->writeFile(QString("plugins/%1/lib/module%2.py").arg(plugin.payloadFolder).arg(i), QByteArray(700, 'm'));
    }
    ok = ok && copyTree(m_app->filePath("plugins"), m_app->filePath("plugins-2"));
    for (const Plugin &plugin : m_plugins) {
        const QString first = m_app->filePath(QString("plugins/") + plugin.payloadFolder);
        const QString second = m_app->filePath(QString("plugins-2/") + plugin.payloadFolder);
        ok = ok && writeBytes(first + "/only_in_first.py", "first") && writeBytes(second + "/extra/only_in_second.py", "second")
            && writeBytes(second + "/version.txt", "100");
    }
    return ok && QFile::rename(m_app->filePath("plugins-2"), m_app->filePath("plugins-other"));
}

void tst_KilledRuns::usePayload(int version)
{
    if (version == m_payload)
        return;
    const QString current = m_app->filePath("plugins");
    QVERIFY(QFile::rename(current, m_app->filePath("plugins-swap")));
    QVERIFY(QFile::rename(m_app->filePath("plugins-other"), current));
    QVERIFY(QFile::rename(m_app->filePath("plugins-swap"), m_app->filePath("plugins-other")));
    m_payload = version;
    m_app->writeSettings(settings(version));
}

QByteArray tst_KilledRuns::settings(int version) const
{
    QList<SampleApplication> applications;
    for (const Plugin &plugin : m_plugins) {
        SampleApplication application = sampleApplication(plugin.keyword);
        if (version == 2)
            application.version = "100";
        applications << application;
    }
    return sampleSettings(m_machine, applications);
}

// Starts the run and kills it after delay milliseconds; returns 1 when the kill hit a running
// process, 0 when the run had ended before.
int tst_KilledRuns::runKilled(Run run, qint64 delay)
{
    QStringList arguments;
    if (run == Run::Reinstall)
        arguments = QStringList{"reinstall"};
    else if (run == Run::UninstallAll)
        arguments = QStringList{"uninstallAllPlugins"};
    usePayload(run == Run::InstallSecond ? 2 : run == Run::InstallFirst ? 1 : m_payload);
    QProcess process;
    process.setWorkingDirectory(m_app->path());
    process.start(m_app->filePath("pluginsetup"), arguments);
    if (!process.waitForStarted())
        return -1;
    const bool ended = process.waitForFinished(int(delay));
    if (!ended)
        ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    return ended ? 0 : 1;
}

// What keeps the installed plug-ins of a payload version from being complete and integrated.
QStringList tst_KilledRuns::problemsOfInstall(int version) const
{
    QStringList problems;
    for (const Plugin &plugin : m_plugins) {
        const QString source = m_app->filePath(QString("plugins/") + plugin.payloadFolder);
        const QStringList listed = textLines(plugin.dest + "/uninstall.ini");
        for (const QString &file : filesBelow(source)) {
            if (readBytes(plugin.dest + "/" + file) != readBytes(source + "/" + file))
                problems << plugin.dest + "/" + file + " missing or different";
            if (!listed.contains(plugin.dest + "/" + file))
                problems << plugin.dest + "/" + file + " not listed";
        }
        // Nothing of ours on disk that the journal does not list.
        for (const QString &file : filesBelow(plugin.dest)) {
            const bool own = file != "uninstall.ini" && file != "manager.cfg" && !file.startsWith("user_")
                             && !file.endsWith(".tolvanbackup") && !file.endsWith(".tolvanblock");
            if (own && !listed.contains(plugin.dest + "/" + file))
                problems << plugin.dest + "/" + file + " on disk but not listed";
        }
        if (!QFileInfo(plugin.dest + "/manager.cfg").isFile())
            problems << plugin.dest + "/manager.cfg missing";
        if (version == 2 && QFileInfo::exists(plugin.dest + "/only_in_first.py"))
            problems << plugin.dest + "/only_in_first.py left by the upgrade";
    }
    const QByteArray userSetup = readBytes(m_machine + "/maya/2024/scripts/userSetup.py");
    if (!userSetup.contains(Marker) || !userSetup.contains(UserSetupContent))
        problems << "userSetup.py not integrated";
    const QByteArray houdiniEnv = readBytes(m_machine + "/houdini20.0/houdini.env");
    if (!houdiniEnv.contains(Marker) || !houdiniEnv.contains(HoudiniEnvContent))
        problems << "houdini.env not integrated";
    return problems;
}

void tst_KilledRuns::hundredKillsLoseNothingAndLeaveNothing()
{
    m_app.reset(new AppFolder);
    QVERIFY2(m_app->isValid(), qPrintable(m_app->errorString()));
    m_machine = m_app->filePath("machine");
    m_plugins = {{"maya", "maya_ML3/maya2024", {}}, {"houdini", "houdini", {}}, {"clarisse", "clarisse", {}},
                 {"blender", "Blender", {}}};
    QVERIFY(m_app->copySamplePayload({"maya_ML3", "houdini", "clarisse", "Blender"}));
    const QStringList destinations = sampleDestinations(m_machine);
    for (Plugin &plugin : m_plugins) {
        const SampleApplication &application = sampleApplication(plugin.keyword);
        plugin.dest = m_machine + "/" + application.folder + application.subFolder;
        QVERIFY(destinations.contains(plugin.dest));
        QVERIFY(writeBytes(plugin.dest + "/user_notes.txt", "mine"));
    }
    QVERIFY(makeSecondVersion());
    QVERIFY(writeBytes(m_machine + "/maya/2024/scripts/userSetup.py", UserSetupContent));
    QVERIFY(writeBytes(m_machine + "/houdini20.0/houdini.env", HoudiniEnvContent));
    QVERIFY(writeBytes(m_machine + "/maya/2024/prefs/userPrefs.mel", "prefs"));
    m_app->writeSettings(settings(1));
    const QMap<QString, QByteArray> before = snapshot(m_machine);

    // How long each undisturbed run takes, to spread the kills over it.
    QMap<Run, qint64> duration;
    for (Run run : {Run::InstallFirst, Run::InstallSecond, Run::Reinstall, Run::UninstallAll}) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runKilled(run, 120000), 0);
        duration[run] = qMax<qint64>(timer.elapsed(), 5);
    }

    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QList<Run> runs = {Run::InstallFirst, Run::InstallSecond, Run::Reinstall, Run::UninstallAll};
    QMap<Run, int> killsOf;
    int kills = 0;
    int endedBeforeTheKill = 0;
    int repairs = 0;
    int repairsAfterIncomplete = 0;
    while (kills < 100) {
        const Run run = runs.at(int(random.bounded(runs.size())));
        const int hit = runKilled(run, qint64(random.bounded(int(duration[run]) + 1)));
        QVERIFY(hit >= 0);
        kills += hit;
        endedBeforeTheKill += 1 - hit;
        killsOf[run] += hit;
        // Now and then, a normal install must bring everything back, whatever the kill left.
        if (hit && random.bounded(4) == 0) {
            const bool incomplete = !problemsOfInstall(m_payload).isEmpty();
            QCOMPARE(m_app->run(), 0);
            const QStringList problems = problemsOfInstall(m_payload);
            QVERIFY2(problems.isEmpty(), qPrintable(QString("after a killed %1: ").arg(runName(run)) + problems.join("; ")));
            ++repairs;
            repairsAfterIncomplete += incomplete ? 1 : 0;
        }
    }
    usePayload(1);
    QCOMPARE(m_app->run(), 0);
    QVERIFY2(problemsOfInstall(1).isEmpty(), qPrintable(problemsOfInstall(1).join("; ")));

    QCOMPARE(m_app->run({"uninstallAllPlugins"}), 0);
    const QMap<QString, QByteArray> after = snapshot(m_machine);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString &file = it.key();
        if (file.endsWith("userSetup.py") || file.endsWith("houdini.env")) {
            QVERIFY2(it.value().contains(before.value(file)), qPrintable(file));
        } else if (!before.contains(file)) {
            QVERIFY2(file.endsWith(".tolvanbackup"), qPrintable(file + " of ours left after the uninstall"));
        } else {
            QVERIFY2(it.value() == before.value(file), qPrintable(file + " changed"));
        }
    }
    for (const QString &file : before.keys())
        QVERIFY2(after.contains(file), qPrintable(file + " lost"));

    qInfo("%d kills (%d install, %d upgrade, %d reinstall, %d uninstall), %d runs ended before their kill; "
          "%d repairing installs, %d of them after an incomplete state, all complete and integrated",
          kills, killsOf[Run::InstallFirst], killsOf[Run::InstallSecond], killsOf[Run::Reinstall],
          killsOf[Run::UninstallAll], endedBeforeTheKill, repairs, repairsAfterIncomplete);
}

QTEST_GUILESS_MAIN(tst_KilledRuns)
#include "tst_killedruns.moc"
