// An older client's settings file through the legacy removal, over a scratch tree with links
// planted in and at the old plug-in folders. Whatever the "path" lines say, no file is deleted
// through a link (a linked old folder, the starting folder included, or a linked sub-folder),
// no folder is deleted, hidden entries stay, and a file with an old name in a real old folder
// goes exactly when a line leads to that folder.
// In the input, "@R" stands for the scratch root. Every "path" value must lie below it.

#include "fuzz/fuzzsupport.h"
#include "installer/deploy/oldplugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

struct Tree
{
    QString root;
    QString oldFolder;    // a real old Maya plug-in folder
    QStringList oldFiles; // files with old names below it, reached without a link
    QStringList kept;     // files that must survive every input
};

const Tree &tree()
{
    static const Tree t = [] {
        Tree t;
        t.root = fuzz::scratchFolder();
        t.oldFolder = t.root + "/apps/m/scripts/Tolvan";
        t.oldFiles = QStringList{t.oldFolder + "/utils.pyc", t.oldFolder + "/sub/farm.pyc",
                                 t.oldFolder + "/sub/deep/logo.jpg"};
        // The foreign folder holds old names too, but no folder an old plug-in could live in.
        for (const char *file : {"/foreign/utils.pyc", "/foreign/farm.pyc", "/foreign/deep/logo.jpg", "/foreign/x.txt"})
            t.kept.append(t.root + file);
        t.kept << t.oldFolder + "/keep.txt" << t.oldFolder + "/.hidden/farm.pyc" << t.oldFolder + "/.farm.pyc"
               << t.oldFolder + "/sub/Utils.pyc";
        return t;
    }();
    return t;
}

void restoreTree()
{
    const Tree &t = tree();
    for (const QString &file : t.oldFiles + t.kept) {
        if (!QFileInfo::exists(file)) {
            QDir().mkpath(QFileInfo(file).path());
            fuzz::writeBytes(file, "x");
        }
    }
    const QString linkedOld = t.root + "/apps/m2/scripts/Tolvan";
    if (!QFileInfo(linkedOld).isSymLink()) {
        QDir().mkpath(QFileInfo(linkedOld).path());
        QFile::link(t.root + "/foreign", linkedOld);
    }
    if (!QFileInfo(t.oldFolder + "/sub/linked").isSymLink())
        QFile::link(t.root + "/foreign", t.oldFolder + "/sub/linked");
    if (!QFileInfo(t.oldFolder + "/farm_old.pyc").isSymLink())
        QFile::link(t.root + "/foreign/deep", t.oldFolder + "/farm_old.pyc"); // a folder link with an old name
}

// The values of the "path" lines, read as the removal reads them.
QStringList pathValues(const QByteArray &settings)
{
    QStringList values;
    QTextStream stream(settings);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (!line.startsWith(QLatin1String("path")))
            continue;
        const int equals = line.indexOf('=');
        values.append((equals < 0 ? line : line.mid(equals + 1)).trimmed());
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const Tree &t = tree();
    restoreTree();
    QByteArray settings(reinterpret_cast<const char *>(bytes), int(size));
    settings.replace("@R", t.root.toUtf8());
    const QStringList values = pathValues(settings);
    for (const QString &value : values) {
        if (!value.startsWith(t.root + "/") || value.contains(QLatin1String("/..")))
            return -1;
    }
    const QString settingsFile = t.root + "/older/settings.ini";
    QDir().mkpath(t.root + "/older");
    if (!fuzz::writeBytes(settingsFile, settings))
        fuzz::fail("settings written", settingsFile);

    // The oracle: which old folders the lines lead to, and whether the real one is among them.
    bool reachesOldFolder = false;
    for (const QString &folder : deploy::findOldPluginFolders(settingsFile)) {
        if (!QFileInfo(folder).isSymLink()
            && QFileInfo(folder).canonicalFilePath() == QFileInfo(t.oldFolder).canonicalFilePath())
            reachesOldFolder = true;
    }
    const int result = deploy::removeOldPlugins(settingsFile);

    const QString shown = "\nsettings:\n" + QString::fromUtf8(settings);
    FUZZ_CHECK(result == deploy::LegacyRemovalOk, QString::number(result) + shown);
    for (const QString &file : t.kept)
        FUZZ_CHECK(QFileInfo(file).isFile(), file + shown);
    for (const QString &file : t.oldFiles)
        FUZZ_CHECK(QFileInfo::exists(file) != reachesOldFolder, file + shown);
    FUZZ_CHECK(QFileInfo(t.oldFolder + "/sub/linked").isSymLink(), "linked sub-folder" + shown);
    FUZZ_CHECK(QFileInfo(t.oldFolder + "/farm_old.pyc").isSymLink(), "linked folder with an old name" + shown);
    for (const char *folder : {"/apps/m/scripts/Tolvan/sub/deep", "/foreign/deep", "/apps/m2/scripts"})
        FUZZ_CHECK(QFileInfo(t.root + folder).isDir(), t.root + folder + shown);
    return 0;
}
