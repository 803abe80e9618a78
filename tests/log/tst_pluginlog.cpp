#include "installer/log/pluginlog.h"

#include <QtTest>

// The handler writes beside the running program, so the test reads the files there.
class tst_PluginLog : public QObject
{
    Q_OBJECT

    static QByteArray read(const char *name)
    {
        QFile file(QCoreApplication::applicationDirPath() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() { clearPluginLogFiles(); }
    void cleanupTestCase() { clearPluginLogFiles(); }

    void prefixesAndFormat()
    {
        qInstallMessageHandler(pluginLogHandler);
        qDebug() << "copyFolder returning exitCode:" << 0 << "for folder:" << QString("/a \"b\"");
        qDebug("%s", "100%1 literal");
        qDebug("first line\nsecond line");
        qWarning("careful");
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

    void errorEntriesKeepOrderAndLineFeeds()
    {
        writePluginError("Could not copy file to: \n/a/b");
        writePluginError(QString::fromUtf8("Could not write config file in: \n/é/manager.cfg"));
        QCOMPARE(read("pluginError.txt"),
                 QByteArray("Could not copy file to: \n/a/b\nCould not write config file in: \n/\xc3\xa9/manager.cfg\n"));
    }

    void clearingRemovesBothFiles()
    {
        writePluginError("x");
        qInstallMessageHandler(pluginLogHandler);
        qDebug("y");
        qInstallMessageHandler(nullptr);
        clearPluginLogFiles();
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/plugin.log"));
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/pluginError.txt"));
    }
};

QTEST_GUILESS_MAIN(tst_PluginLog)
#include "tst_pluginlog.moc"
