// Journal bytes through the uninstall of one folder, in a scratch tree with links planted in
// and beside the folder. Whatever the journal says, nothing outside the folder is deleted (the
// folder's own Maya shelf file aside), nothing is deleted through a link, no folder is deleted,
// and a file inside the folder goes exactly when a line names it in the form the deployment
// writes (the folder, in any form of its separators, then a clean relative path): "..", "."
// and empty components below the folder never count. A journal stays only after a result of 2,
// listing files of ours that are still there.
// The same journal in a plug-in folder that is itself a link deletes nothing at all.
// In the input, "@R" stands for the scratch root, "@F" for the folder being uninstalled and
// "@L" for a second plug-in folder that is a link to a folder of someone else.
// Every entry must begin with the scratch root: a broken check must never reach a file of the
// machine (or of the working directory, through a relative entry).

#include "fuzz/fuzzsupport.h"
#include "installer/deploy/uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace {

struct Tree
{
    QString root;
    QString folder;      // the plug-in folder being uninstalled
    QStringList outside; // files that must survive every journal
    QStringList inside;  // files the journal may list
    QString shelf;       // the folder's own shelf file, which the journal may list
    QString linkedFolder; // a plug-in folder that is a link ...
    QString linkTarget;   // ... to this folder, which must stay exactly as it is
    QStringList targetFiles;
};

const Tree &tree()
{
    static const Tree t = [] {
        Tree t;
        t.root = fuzz::scratchFolder();
        t.folder = t.root + "/app/scripts/tolvan";
        for (const char *file : {"/keep.txt", "/app/keep.txt", "/app/prefs/shelves/other.mel",
                                 "/app/scripts/tolvanx/keep.txt", "/app/scripts/keep.txt"})
            t.outside.append(t.root + file);
        t.inside = QStringList{t.folder + "/a.py", t.folder + "/sub/b.py", t.folder + "/sub/deep/c.py"};
        t.shelf = t.root + "/app/prefs/shelves/shelf_Marlstone.mel";
        t.linkedFolder = t.root + "/app/scripts/tolvanlink";
        t.linkTarget = t.root + "/app/scripts/tolvanx";
        for (const char *file : {"/keep.txt", "/uninstall.ini", "/manager.cfg", "/a.py", "/sub/b.py"})
            t.targetFiles.append(t.linkTarget + file);
        return t;
    }();
    return t;
}

// Puts back whatever the last input deleted.
void restoreTree()
{
    const Tree &t = tree();
    const QStringList files = t.outside + t.inside + t.targetFiles + QStringList{t.shelf};
    for (const QString &file : files) {
        if (!QFileInfo::exists(file)) {
            QDir().mkpath(QFileInfo(file).path());
            fuzz::writeBytes(file, "x");
        }
    }
    // Links inside the folder: to a file and to a folder outside it.
    if (!QFileInfo(t.folder + "/filelink").isSymLink())
        QFile::link(t.root + "/keep.txt", t.folder + "/filelink");
    if (!QFileInfo(t.folder + "/outside").isSymLink())
        QFile::link(t.root + "/app", t.folder + "/outside");
    // Deeper down, one whose "..", resolved by the kernel, leads elsewhere than written.
    if (!QFileInfo(t.folder + "/sub/deeplink").isSymLink())
        QFile::link(t.root + "/app/prefs/shelves", t.folder + "/sub/deeplink");
    if (!QFileInfo(t.linkedFolder).isSymLink())
        QFile::link(t.linkTarget, t.linkedFolder);
}

// The text with every run of separators as one.
QString separatorKey(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("/+")), QStringLiteral("/"));
}

// The folder's text in that form, without a trailing separator.
QString folderKey(const QString &text)
{
    QString key = separatorKey(text);
    if (key.size() > 1 && key.endsWith('/'))
        key.chop(1);
    return key;
}

// A file inside goes only for a line that names the folder (any form of its separators), then
// the file's own path below it exactly; the shelf file for a line that names it in any form.
bool namedExactly(const QStringList &lines, const QString &folder, const QString &file)
{
    for (const QString &line : lines) {
        if (!file.startsWith(folder + "/")) {
            if (separatorKey(line) == file)
                return true;
            continue;
        }
        const QString relative = file.mid(folder.size() + 1);
        if (!line.endsWith(relative))
            continue;
        const QString head = line.left(line.size() - relative.size());
        if (head.endsWith('/') && folderKey(head) == folder)
            return true;
    }
    return false;
}

QStringList journalLines(const QByteArray &journal)
{
    QStringList lines;
    QTextStream stream(journal);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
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
    QByteArray journal(reinterpret_cast<const char *>(bytes), int(size));
    journal.replace("@R", t.root.toUtf8()).replace("@F", t.folder.toUtf8()).replace("@L", t.linkedFolder.toUtf8());
    const QStringList lines = journalLines(journal);
    for (const QString &line : lines) {
        if (!line.isEmpty() && !line.startsWith(t.root + "/"))
            return -1;
    }
    if (!fuzz::writeBytes(t.folder + "/uninstall.ini", journal))
        fuzz::fail("journal written", t.folder);

    const int result = deploy::uninstallPlugin(t.folder);

    const QString shown = "\njournal:\n" + QString::fromUtf8(journal);
    FUZZ_CHECK(result == deploy::UninstallOk || result == deploy::UninstallFileLeft, QString::number(result));
    for (const QString &file : t.outside + t.targetFiles)
        FUZZ_CHECK(QFileInfo(file).isFile(), file + shown);
    for (const char *folder : {"/app/prefs/shelves", "/app/scripts/tolvan/sub", "/app/scripts/tolvan/sub/deep",
                               "/app/scripts/tolvanx"})
        FUZZ_CHECK(QFileInfo(t.root + folder).isDir(), t.root + folder);
    if (QFileInfo::exists(t.folder + "/uninstall.ini")) {
        FUZZ_CHECK(result == deploy::UninstallFileLeft, t.folder + shown);
        for (const QString &kept : journalLines(fuzz::readBytes(t.folder + "/uninstall.ini")))
            FUZZ_CHECK(lines.contains(kept) && QFileInfo(kept).isFile(), kept + shown);
    }
    for (const QString &file : t.inside + QStringList{t.shelf})
        FUZZ_CHECK(namedExactly(lines, t.folder, file) != QFileInfo::exists(file), file + shown);

    // The same journal where the plug-in folder is a link: nothing behind it is touched.
    restoreTree();
    if (!fuzz::writeBytes(t.linkTarget + "/uninstall.ini", journal))
        fuzz::fail("journal written", t.linkTarget);
    const int linkedResult = deploy::uninstallPlugin(t.linkedFolder);
    FUZZ_CHECK(linkedResult == deploy::UninstallOk, QString::number(linkedResult));
    for (const QString &file : t.outside + t.targetFiles + t.inside + QStringList{t.shelf})
        FUZZ_CHECK(QFileInfo(file).isFile(), file + " (folder that is a link)" + shown);
    FUZZ_CHECK(QFileInfo(t.linkedFolder).isSymLink(), t.linkedFolder);
    return 0;
}
