/*
 * Sends messages through the plug-in log's Qt handler and error writer, then reads plugin.log and
 * pluginError.txt back and compares them byte for byte, either with literals or with what a fresh
 * QTextStream writes for the same text. The handler is process-wide, so each test installs it just
 * around its own messages and takes it off before comparing. Both files are cleared before every
 * test function and data row, so a comparison covers the whole file.
 */
#include "installer/log/pluginlog.h"

#include <QScopeGuard>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The line as the log was written when it was opened for every message: a UTF-8 text stream
// on the appended file, the line, Qt::endl.
QByteArray asTextStreamWrote(const QString &line)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("line"));
    // The text returned on failure lacks an entry's final line feed, so the comparison fails
    // instead of matching an empty log.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return "cannot write the reference";
    {
        // The inner scope ends the stream, which points to the file, before the file is closed and
        // reopened.
        QTextStream stream(&file);
        // Without this the stream would encode by the locale, and the reference would vary between
        // machines.
        stream.setCodec("UTF-8");
        stream << line << Qt::endl;
    }
    file.close();
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The handler writes beside the running program, so the test reads the files there.
class tst_PluginLog : public QObject
{
    Q_OBJECT

    static QByteArray read(const char *name)
    {
        QFile file(QCoreApplication::applicationDirPath() + "/" + name);
        // A missing file reads as empty, so a test for removal has to ask QFile::exists() instead.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() { pluginlog::clearPluginLogFiles(); }
    void cleanupTestCase() { pluginlog::clearPluginLogFiles(); }

    void prefixesAndFormat()
    {
        qInstallMessageHandler(pluginlog::pluginLogHandler);
        // QDebug puts spaces between the items, and quotes and escapes the QString but not the
        // plain literals.
        qDebug() << "copyFolder returning exitCode:" << 0 << "for folder:" << QString("/a \"b\"");
        // The %1 has to survive: a line built with QString::arg() could take it for a placeholder.
        qDebug("%s", "100%1 literal");
        qDebug("first line\nsecond line");
        qWarning("careful");
        // qFatal() has no place here because it would abort the test program.
        qCritical("broken");
        qInfo("informational");
        qInstallMessageHandler(nullptr);
        QCOMPARE(read("plugin.log"), QByteArray("Debug: copyFolder returning exitCode: 0 for folder: \"/a \\\"b\\\"\"\n"
                                                "Debug: 100%1 literal\n"
                                                "Debug: first line\nsecond line\n"
                                                "Warning: careful\n"
                                                "Critical: broken\n"
                                                "Info: informational\n"));
    }

    // Every kind of text comes out in the bytes the text stream wrote, one entry after another.
    void bytesAsTheTextStreamWrote_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString();
        QTest::newRow("quoted path") << QString("path \"/a b/c\\d\"");
        QTest::newRow("percent sequences") << QString("100%1 %2 %%");
        QTest::newRow("line feeds and carriage return") << QString("one\ntwo\r\nthree\n");
        QTest::newRow("outside ASCII") << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa5");
        // The explicit length of 5 keeps what follows the NUL, which would otherwise end the
        // string.
        QTest::newRow("NUL and control characters") << QString::fromLatin1("a\0b\x01\x7f", 5);
        QTest::newRow("lone high surrogate at the end") << (QString("end ") + QChar(0xd83c));
        QTest::newRow("lone surrogates inside") << (QString("x") + QChar(0xdc00) + "y" + QChar(0xd800) + "z");
        QTest::newRow("longer than the stream's buffer") << QString(40000, QChar(0x00e9));
        QTest::newRow("long, lone high surrogate at the end") << (QString(20000, 'a') + QChar(0xd83c));
        // The pair takes UTF-16 units 16383 and 16384, counted from 0, so a cut after 16384 units
        // would part its halves. An error entry has it exactly there; the prefix "Debug: " moves
        // it on by 7.
        QTest::newRow("long, pair across the stream's buffer") << (QString(16383, 'a') + QString::fromUtf8("\xf0\x9f\x8e\xa5") + "b");
    }

    void bytesAsTheTextStreamWrote()
    {
        QFETCH(QString, message);
        qInstallMessageHandler(pluginlog::pluginLogHandler);
        // noquote() hands the handler the row's own text, without added quotes or escapes.
        qDebug().noquote() << message;
        qWarning().noquote() << message;
        qInstallMessageHandler(nullptr);
        // Each entry has its own reference stream, so a lone high surrogate ending one cannot join
        // the start of the next.
        QCOMPARE(read("plugin.log"), asTextStreamWrote("Debug: " + message) + asTextStreamWrote("Warning: " + message));
    }

    void errorEntriesKeepOrderAndLineFeeds()
    {
        pluginlog::writePluginError("Could not copy file to: \n/a/b");
        pluginlog::writePluginError(QString::fromUtf8("Could not write config file in: \n/é/manager.cfg"));
        QCOMPARE(read("pluginError.txt"),
                 QByteArray("Could not copy file to: \n/a/b\nCould not write config file in: \n/\xc3\xa9/manager.cfg\n"));
    }

    void errorEntriesAsTheTextStreamWrote_data() { bytesAsTheTextStreamWrote_data(); }
    void errorEntriesAsTheTextStreamWrote()
    {
        QFETCH(QString, message);
        pluginlog::writePluginError(message);
        QCOMPARE(read("pluginError.txt"), asTextStreamWrote(message));
    }

    // The log stays open between messages; clearing it must still leave only what follows.
    void clearingStartsANewLog()
    {
        qInstallMessageHandler(pluginlog::pluginLogHandler);
        qDebug("before");
        // If the handler went on writing to the removed file, "after" would be missing under the
        // log's name.
        pluginlog::clearPluginLogFiles();
        qDebug("after");
        qInstallMessageHandler(nullptr);
        QCOMPARE(read("plugin.log"), QByteArray("Debug: after\n"));
    }

    // A run that finds the folder busy appends to the log it did not clear: a link planted at
    // the log's name is not written through (an elevated run would append to what it names), and a
    // FIFO there neither holds the run nor gets the line.
    void entryThatIsNoFileIsNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file elsewhere") << "link";
        QTest::newRow("FIFO") << "fifo";
    }
    void entryThatIsNoFileIsNeverWrittenThrough()
    {
        QFETCH(QString, planted);
        QTemporaryDir elsewhere;
        QVERIFY2(elsewhere.isValid(), qPrintable(elsewhere.errorString()));
        const QString target = elsewhere.filePath("private");
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::WriteOnly) && targetFile.write("private\n") == 8);
        targetFile.close();
        const QString log = QCoreApplication::applicationDirPath() + "/plugin.log";
        if (planted == "link")
            QVERIFY(QFile::link(target, log));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        // Runs even when a check returns early, and removes the link itself, not its target.
        const auto removePlanted = qScopeGuard([&log] { QFile::remove(log); });

        qInstallMessageHandler(pluginlog::pluginLogHandler);
        // Nobody reads the FIFO, so a blocking open for writing would hang here.
        qDebug("through");
        qInstallMessageHandler(nullptr);
        QCOMPARE(QFileInfo(log).isSymLink(), planted == "link");
        QFile check(target);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("private\n"));
    }

    void clearingRemovesBothFiles()
    {
        pluginlog::writePluginError("x");
        qInstallMessageHandler(pluginlog::pluginLogHandler);
        qDebug("y");
        qInstallMessageHandler(nullptr);
        pluginlog::clearPluginLogFiles();
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/plugin.log"));
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/pluginError.txt"));
    }
};

// applicationDirPath() needs an application object; this main makes one without a display.
QTEST_GUILESS_MAIN(tst_PluginLog)
#include "tst_pluginlog.moc"
