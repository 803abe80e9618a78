// Journal bytes through the uninstall of one folder, in a scratch tree. Whatever the journal
// says, nothing outside the folder is deleted (the folder's own Maya shelf file aside), no
// folder is deleted, and a plain entry of a file inside the folder does delete it.
// In the input, "@R" stands for the scratch root and "@F" for the folder being uninstalled.
// Every entry must begin with the scratch root: a broken check must never reach a file of the
// machine (or of the working directory, through a relative entry).

#include "fuzz/fuzzsupport.h"
#include "installer/deploy/uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        t.inside = QStringList{t.folder + "/a.py", t.folder + "/sub/b.py"};
        t.shelf = t.root + "/app/prefs/shelves/shelf_Marlstone.mel";
        return t;
    }();
    return t;
}

// Puts back whatever the last input deleted.
void restoreTree()
{
    const Tree &t = tree();
    const QStringList files = t.outside + t.inside + QStringList{t.shelf};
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
    journal.replace("@R", t.root.toUtf8()).replace("@F", t.folder.toUtf8());
    const QStringList lines = journalLines(journal);
    for (const QString &line : lines) {
        if (!line.isEmpty() && !line.startsWith(t.root + "/"))
            return -1;
    }
    if (!fuzz::writeBytes(t.folder + "/uninstall.ini", journal))
        fuzz::fail("journal written", t.folder);

    const int result = uninstallPlugin(t.folder);

    FUZZ_CHECK(result == deploy::UninstallOk || result == deploy::UninstallFileLeft, QString::number(result));
    for (const QString &file : t.outside)
        FUZZ_CHECK(QFileInfo(file).isFile(), file + "\njournal:\n" + QString::fromUtf8(journal));
    for (const char *folder : {"/app/prefs/shelves", "/app/scripts/tolvan/sub", "/app/scripts/tolvanx"})
        FUZZ_CHECK(QFileInfo(t.root + folder).isDir(), t.root + folder);
    FUZZ_CHECK(!QFileInfo::exists(t.folder + "/uninstall.ini"), t.folder);
    for (const QString &file : t.inside + QStringList{t.shelf})
        FUZZ_CHECK(!lines.contains(file) || !QFileInfo::exists(file), file);
    return 0;
}
