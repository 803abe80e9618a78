#include "installer/deploy/copyahead.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray contentOf(int i)
{
    return QByteArray::number(i).repeated(1 + (i * 37) % 400);
}

// Unnamed files this process holds open in folder: the kernel names them "#<inode> (deleted)"
// or "/<folder>/#..." while they have no name.
int unnamedFilesOpenIn(const QString &folder)
{
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        if (target.startsWith(folder + "/#") || (target.startsWith(folder + "/") && target.endsWith(" (deleted)")))
            ++count;
    }
    return count;
}

// The threads of this process, by their ids.
QSet<QString> threadsOfThisProcess()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(tasks.cbegin(), tasks.cend());
}

int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

class tst_CopyAhead : public QObject
{
    Q_OBJECT

private slots:
    // Before any level has run: the threads that are not the deployment's.
    void initTestCase() { m_othersThreads = threadsOfThisProcess(); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(source()));
        QVERIFY(QDir().mkpath(dest()));
    }

    // Every file is ready at its turn, no file has a name before its turn, and no more files
    // than the window wait ready, however far the workers could run ahead.
    void filesAppearInTurnWithinTheWindow_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("workers");
        QTest::newRow("window of 1, one worker") << 40 << 1 << 1;
        QTest::newRow("window of 4, four workers") << 200 << 4 << 4;
        QTest::newRow("window larger than the level") << 20 << 64 << 3;
        QTest::newRow("no worker: each copy made at its turn") << 20 << 8 << 0;
    }
    void filesAppearInTurnWithinTheWindow()
    {
        QFETCH(int, files);
        QFETCH(int, window);
        QFETCH(int, workers);
        std::vector<QByteArray> names;
        for (int i = 0; i < files; ++i) {
            const QByteArray name = "f" + QByteArray::number(i) + ".py";
            QFile file(source() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contentOf(i)), qint64(contentOf(i).size()));
            names.push_back(name);
        }
        // Not prepared: taken as nullptr, and never made.
        names[3] = QByteArray();
        const int sourceFolder = openFolder(source());
        const int destFolder = openFolder(dest());
        QVERIFY(sourceFolder >= 0 && destFolder >= 0);
        {
            deploy::CopyAhead ahead(sourceFolder, destFolder, names, size_t(window), size_t(workers));
            for (int i = 0; i < files; ++i) {
                safefiles::PreparedCopy *copy = ahead.take(size_t(i));
                if (i == 3) {
                    QVERIFY(!copy);
                    continue;
                }
                QVERIFY(copy && copy->isReady());
                // Give the workers time to run as far ahead as they may.
                if (i % 10 == 0)
                    QTest::qWait(20);
                QVERIFY2(unnamedFilesOpenIn(dest()) <= window, qPrintable(QString::number(unnamedFilesOpenIn(dest()))));
                QCOMPARE(QDir(dest()).entryList(QDir::Files).size(), i < 3 ? i : i - 1);
                QVERIFY(copy->link(destFolder, ahead.nameAt(size_t(i))));
            }
        }
        ::close(sourceFolder);
        ::close(destFolder);
        QCOMPARE(unnamedFilesOpenIn(dest()), 0);
        for (int i = 0; i < files; ++i) {
            QFile file(dest() + "/" + QString::fromLatin1(names[size_t(i)]));
            if (i == 3) {
                QVERIFY(!QFile::exists(dest() + "/f3.py"));
                continue;
            }
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), contentOf(i));
        }
    }

    // A copy that cannot be made ahead (the source gone) is reported not ready at its turn; one
    // whose name is taken meanwhile is never put over what stands there; one left unlinked
    // leaves nothing; and an object dropped half-way leaves nothing and waits for its workers.
    void failuresAtTheirTurnAndNothingLeft()
    {
        std::vector<QByteArray> names;
        for (int i = 0; i < 30; ++i) {
            const QByteArray name = "f" + QByteArray::number(i);
            if (i != 5) {
                QFile file(source() + "/" + name);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(contentOf(i));
            }
            names.push_back(name);
        }
        QFile planted(dest() + "/f7");
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
        planted.close();
        const int sourceFolder = openFolder(source());
        const int destFolder = openFolder(dest());
        {
            deploy::CopyAhead ahead(sourceFolder, destFolder, names, 4, 2);
            for (int i = 0; i < 12; ++i) {
                safefiles::PreparedCopy *copy = ahead.take(size_t(i));
                QVERIFY(copy);
                QCOMPARE(copy->isReady(), i != 5);
                if (i == 11) {
                    // The window full again; the copy left unlinked at 9 is not held beside it.
                    QTRY_VERIFY_WITH_TIMEOUT(unnamedFilesOpenIn(dest()) >= 4, 10000);
                    QTest::qWait(50);
                    QCOMPARE(unnamedFilesOpenIn(dest()), 4);
                }
                if (i == 7)
                    QVERIFY(!copy->link(destFolder, ahead.nameAt(size_t(i))));
                else if (i != 5 && i != 9)
                    QVERIFY(copy->link(destFolder, ahead.nameAt(size_t(i))));
            }
        }
        ::close(sourceFolder);
        ::close(destFolder);
        QCOMPARE(unnamedFilesOpenIn(dest()), 0);
        QFile kept(dest() + "/f7");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("planted"));
        QStringList expected;
        for (int i = 0; i < 12; ++i) {
            if (i != 5 && i != 9)
                expected.append("f" + QString::number(i));
        }
        expected.sort();
        QStringList present = QDir(dest()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        present.sort();
        QCOMPARE(present, expected);
    }

    // Stopped after a turn: nothing made ahead is kept, and the files after it are given back
    // to be copied one after the other.
    void stoppedLeavesTheRestToTheirTurn()
    {
        std::vector<QByteArray> names;
        for (int i = 0; i < 40; ++i) {
            names.push_back("f" + QByteArray::number(i));
            QFile file(source() + "/" + QString::fromLatin1(names.back()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contentOf(i));
        }
        const int sourceFolder = openFolder(source());
        const int destFolder = openFolder(dest());
        {
            deploy::CopyAhead ahead(sourceFolder, destFolder, names, 8, 3);
            for (int i = 0; i < 4; ++i)
                QVERIFY(ahead.take(size_t(i))->link(destFolder, ahead.nameAt(size_t(i))));
            safefiles::PreparedCopy *current = ahead.take(4);
            QVERIFY(current && current->isReady());
            QTRY_VERIFY_WITH_TIMEOUT(unnamedFilesOpenIn(dest()) >= 8, 10000);
            ahead.stop();
            QCOMPARE(unnamedFilesOpenIn(dest()), 1); // the one taken stays the caller's
            QVERIFY(current->link(destFolder, ahead.nameAt(4)));
            for (int i = 5; i < 40; ++i)
                QVERIFY(!ahead.take(size_t(i)));
            QCOMPARE(unnamedFilesOpenIn(dest()), 0);
        }
        ::close(sourceFolder);
        ::close(destFolder);
        QCOMPARE(QDir(dest()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 QStringList({"f0", "f1", "f2", "f3", "f4"}));
    }

    // The workers of one level wait for the next one instead of ending: a deployment of many
    // folders starts its threads once, and never holds more than it asked for.
    void workersServeLevelAfterLevel()
    {
        std::vector<QByteArray> names;
        for (int i = 0; i < 12; ++i) {
            names.push_back("f" + QByteArray::number(i));
            QFile file(source() + "/" + QString::fromLatin1(names.back()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contentOf(i));
        }
        const int sourceFolder = openFolder(source());
        QSet<QString> workers;
        for (int level = 0; level < 5; ++level) {
            const QString folder = dest() + "/level" + QString::number(level);
            QVERIFY(QDir().mkpath(folder));
            const int destFolder = openFolder(folder);
            {
                deploy::CopyAhead ahead(sourceFolder, destFolder, names, 4, 3);
                for (size_t i = 0; i < names.size(); ++i)
                    QVERIFY(ahead.take(i)->link(destFolder, ahead.nameAt(i)));
            }
            ::close(destFolder);
            QCOMPARE(QDir(folder).entryList(QDir::Files).size(), int(names.size()));
            const QSet<QString> now = threadsOfThisProcess() - m_othersThreads;
            if (level == 0)
                workers = now;
            QVERIFY2(!now.isEmpty() && now.size() <= 4, qPrintable(QString::number(now.size())));
            QCOMPARE(now, workers);
        }
        ::close(sourceFolder);
    }

private:
    QString source() const { return m_dir->filePath("source"); }
    QString dest() const { return m_dir->filePath("dest"); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QSet<QString> m_othersThreads;
};

QTEST_GUILESS_MAIN(tst_CopyAhead)
#include "tst_copyahead.moc"
