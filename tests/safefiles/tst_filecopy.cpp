/*
 * Checks that a file copy either appears complete under its new name or leaves nothing behind.
 * Each test works in a fresh temporary folder with an empty dest folder in it, runs the copy, and
 * then lists dest to catch stray files as well as wrong content or permission bits. Sources and
 * destinations are named by path or by open folder descriptors. For the test that kills a copy
 * half-way the program starts itself again, and main() then performs a single copy instead of
 * running the tests.
 */
#include "safefiles/filecopy.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// First argument that turns a run of this program into the copying child;
// killedHalfWayLeavesNothing() passes it and main() looks for it.
const char childMode[] = "--copy-in-child";

// The mode is set by chmod after closing, so it is exact: a mode given at creation would be cut by
// the umask.
bool writeFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The marker keeps a missing or unreadable file apart from an empty one, which would otherwise
// both read as an empty array and let the "empty file" row pass without a copy.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The mask keeps the set-id and sticky bits besides the nine permission bits. lstat describes a
// link itself, and a missing entry gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in a folder, hidden and system entries included: a stray temporary shows here.
QStringList entriesOf(const QString &folder)
{
    // System is also what lists a link without a target, which the "dangling link" case relies on.
    // Sorting by name lets callers compare with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray patterned(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The generator must start from a non-zero value, since shifting and xoring zero gives zero
    // for ever. The fixed start makes the same bytes on each run, and a lost or misplaced block
    // changes the content, as it would not in a file of one repeated byte.
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Names of the descriptors a process holds that point into folder, as the kernel shows them.
QStringList openFilesIn(qint64 pid, const QString &folder)
{
    QStringList found;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink adds no terminating zero, so the name is cut by the returned length. A
        // descriptor closed since the listing gives -1, hence an empty name that matches nothing.
        const ssize_t length = ::readlink(QFile::encodeName(fdFolder + "/" + fd).constData(), target, sizeof target);
        const QString name = length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
        // The added slash keeps out a neighbour whose name merely starts the same, such as dest2
        // beside dest.
        if (name.startsWith(folder + "/"))
            found.append(name);
    }
    return found;
}

} // namespace

class tst_FileCopy : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
        QVERIFY(QDir().mkpath(destFolder()));
    }

    void copiesContentAndPermissionBits_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::newRow("empty file") << QByteArray() << 0644;
        QTest::newRow("small text, owner only") << QByteArray("print('tolvan')\n") << 0600;
        QTest::newRow("executable") << QByteArray("#!/bin/sh\nexit 0\n") << 0755;
        QTest::newRow("read-only") << QByteArray("locked") << 0444;
        // 5242897 bytes, an odd number, so a copy in blocks of an even size has to end with a
        // partly filled one.
        QTest::newRow("several MB, odd size") << patterned(5 * 1024 * 1024 + 17) << 0640;
    }
    void copiesContentAndPermissionBits()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        const QString source = m_dir->filePath("source.bin");
        const QString dest = destFolder() + "/copy.bin";
        QVERIFY(writeFile(source, content, mode));
        const mode_t oldMask = ::umask(0077); // the copy's bits come from the source, not the umask
        // The result is kept and checked only after the old umask is back, because a failing
        // QVERIFY returns at once and would leave 0077 set for the later tests.
        const bool copied = safefiles::copyFileNoReplace(source, dest);
        ::umask(oldMask);

        QVERIFY(copied);
        QCOMPARE(readFile(dest), content);
        QCOMPARE(int(modeOf(dest)), mode);
        QCOMPARE(entriesOf(destFolder()), QStringList{"copy.bin"});
        QCOMPARE(readFile(source), content);
    }

    void refusesExistingDestination_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << "file";
        QTest::newRow("empty file") << "empty";
        // A check that follows links would find nothing at this name, and a plain creating open
        // would make the missing target. The link must count as an existing entry.
        QTest::newRow("link to a missing file") << "dangling link";
        QTest::newRow("folder") << "folder";
    }
    void refusesExistingDestination()
    {
        QFETCH(QString, kind);
        const QString source = m_dir->filePath("source.txt");
        const QString dest = destFolder() + "/tolvan.py";
        const QString linkTarget = m_dir->filePath("nowhere.txt");
        // Content and mode both differ from the old file's 0600, so a partial overwrite or a stray
        // chmod would show.
        QVERIFY(writeFile(source, "new content", 0755));
        if (kind == "file")
            QVERIFY(writeFile(dest, "old content", 0600));
        else if (kind == "empty")
            QVERIFY(writeFile(dest, {}, 0600));
        else if (kind == "dangling link")
            QVERIFY(QFile::link(linkTarget, dest));
        else
            QVERIFY(QDir().mkdir(dest));
        const QByteArray before = kind == "file" || kind == "empty" ? readFile(dest) : QByteArray();
        const mode_t modeBefore = modeOf(dest);

        QVERIFY(!safefiles::copyFileNoReplace(source, dest));

        QCOMPARE(entriesOf(destFolder()), QStringList{"tolvan.py"});
        QCOMPARE(modeOf(dest), modeBefore);
        if (kind == "file" || kind == "empty")
            QCOMPARE(readFile(dest), before);
        if (kind == "dangling link") {
            QCOMPARE(QFile::symLinkTarget(dest), linkTarget);
            QVERIFY(!QFileInfo::exists(linkTarget));
        }
        if (kind == "folder")
            QVERIFY(entriesOf(dest).isEmpty());
    }

    void failsWithoutLeavingAFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        QTest::newRow("source missing") << "missing.txt" << "dest/missing.txt";
        QTest::newRow("source is a folder") << "dest" << "dest/copy";
        QTest::newRow("destination folder missing") << "source.txt" << "dest/absent/source.txt";
        QTest::newRow("empty source name") << "" << "dest/copy";
    }
    void failsWithoutLeavingAFile()
    {
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QVERIFY(writeFile(m_dir->filePath("source.txt"), "content", 0644));

        // An empty name is passed on as it is; joined to the temporary folder it would name that
        // folder instead of testing an empty path.
        QVERIFY(!safefiles::copyFileNoReplace(source.isEmpty() ? source : m_dir->filePath(source),
                                             m_dir->filePath(dest)));

        QVERIFY(entriesOf(destFolder()).isEmpty());
        QCOMPARE(entriesOf(m_dir->path()), (QStringList{"dest", "source.txt"}));
    }

    // The source named from its open folder: what is read is the folder held, even when its
    // path has since been given to another folder; only an entry name of it is taken.
    void copiesFromTheHeldSourceFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copied");
        QTest::newRow("entry of the held folder") << "tolvan.py" << true;
        QTest::newRow("name with a slash") << "sub/tolvan.py" << false;
        QTest::newRow("parent") << "../tolvan.py" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("the folder itself") << "." << false;
    }
    void copiesFromTheHeldSourceFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, copied);
        const QString held = m_dir->filePath("payload");
        const QString moved = m_dir->filePath("payload.moved");
        QVERIFY(QDir().mkpath(held + "/sub"));
        QVERIFY(writeFile(held + "/tolvan.py", "ours", 0640));
        QVERIFY(writeFile(held + "/sub/tolvan.py", "below", 0644));
        // What "../tolvan.py" would reach, since the moved folder still lies directly in the
        // temporary folder. With sub/tolvan.py it gives both refused paths a real file, so refusal
        // cannot come from a missing source.
        QVERIFY(writeFile(m_dir->filePath("tolvan.py"), "above", 0644));
        // O_PATH only marks a place in the file system: the descriptor cannot be read or listed,
        // but names can be opened relative to it, and it stays with the folder through the rename.
        const int sourceFolder = ::open(QFile::encodeName(held).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(sourceFolder >= 0);
        // Another folder at the path now: a copy by path would read its file.
        QVERIFY(QDir().rename(held, moved));
        QVERIFY(QDir().mkpath(held));
        QVERIFY(writeFile(held + "/tolvan.py", "planted", 0644));
        const int destDescriptor = ::open(QFile::encodeName(destFolder()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(destDescriptor >= 0);

        const bool result = safefiles::copyFileNoReplaceAt(sourceFolder, QFile::encodeName(name), destDescriptor, "copy.py");
        ::close(sourceFolder);
        ::close(destDescriptor);

        QCOMPARE(result, copied);
        if (copied) {
            QCOMPARE(readFile(destFolder() + "/copy.py"), QByteArray("ours"));
            QCOMPARE(int(modeOf(destFolder() + "/copy.py")), 0640);
        } else {
            QVERIFY(entriesOf(destFolder()).isEmpty());
        }
    }

    // A pipe as source holds the copy half-way for as long as the test likes: the child has
    // written part of the content when it is killed.
    void killedHalfWayLeavesNothing()
    {
        const QString fifo = m_dir->filePath("source.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {childMode, fifo, destFolder() + "/tolvan.py"});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // A failing check returns from the test early; the guard then still ends the child, which
        // would otherwise wait on the pipe.
        auto killChild = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });

        int writer = -1;
        // A non-blocking open for writing fails on a FIFO until someone has it open for reading,
        // so success tells that the child has reached its source.
        QTRY_VERIFY((writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0);
        const QByteArray part(32 * 1024, 'x');
        QCOMPARE(::write(writer, part.constData(), part.size()), ssize_t(part.size()));
        int unread = part.size();
        // Zero unread bytes means the child has taken all 32 KB. The writing end stays open, so
        // the child sees no end of file and waits for more.
        QTRY_VERIFY(::ioctl(writer, FIONREAD, &unread) == 0 && unread == 0);
        // The content went somewhere: a file in the destination folder with no name there yet.
        QTRY_COMPARE(openFilesIn(child.processId(), destFolder()).size(), 1);
        // The kernel adds this suffix to the target of a descriptor whose file has no name in any
        // folder.
        QVERIFY(openFilesIn(child.processId(), destFolder()).constFirst().endsWith(" (deleted)"));

        // On Unix this sends SIGKILL, which a process cannot catch, so the child gets no chance to
        // tidy up; the kernel alone frees the nameless file.
        child.kill();
        QVERIFY(child.waitForFinished());
        ::close(writer);
        // Shows that the child died by the signal and had not finished or given up the copy before
        // it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(entriesOf(destFolder()).isEmpty());
    }

private:
    QString destFolder() const { return m_dir->filePath("dest"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

int main(int argc, char **argv)
{
    // The child copies before any application object or test exists and reports through its exit
    // code, 0 for a finished copy. Four arguments are the program, the marker, the source and the
    // destination.
    if (argc == 4 && qstrcmp(argv[1], childMode) == 0)
        return safefiles::copyFileNoReplace(QFile::decodeName(argv[2]), QFile::decodeName(argv[3])) ? 0 : 1;
    QCoreApplication app(argc, argv);
    tst_FileCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filecopy.moc"
