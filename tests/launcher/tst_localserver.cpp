// The running instance's end of the command channel, in process: real local sockets against a
// LocalServer thread, each test with its own TMPDIR.

#include "launcher/channel/commandchannel.h"
#include "launcher/localserver.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Filled by the message handler and emptied by init(), so a test sees just its own lines.
QStringList commandLines;
QtMessageHandler previousHandler = nullptr;

// Collects the "command: " lines; everything goes on to QTest as well.
void collectCommands(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith("command: "))
        commandLines.append(message);
    previousHandler(type, context, message);
}

} // namespace

class tst_LocalServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void receiverRule_data();
    void receiverRule();
    void connectionsAreReadIndependently();
    void channelIsTheUsersOwn();
    void silentConnectionsDoNotHoldUpCommands();
    void silentConnectionIsClosed();
    void stopEndsThePolling();

private:
    bool connectClient(QLocalSocket &client);

    QString m_baseTemp;
    std::unique_ptr<QTemporaryDir> m_temp;
};

void tst_LocalServer::initTestCase()
{
    // The handler returned here must be kept, as collectCommands() passes each message on to it.
    previousHandler = qInstallMessageHandler(collectCommands);
    // Read before init() points TMPDIR elsewhere; on Unix QDir::tempPath() follows that variable.
    m_baseTemp = QDir::tempPath();
}

void tst_LocalServer::init()
{
    // Under the original temp folder, not inside the previous test's own.
    m_temp.reset();
    m_temp = std::make_unique<QTemporaryDir>(m_baseTemp + "/tst_localserver-XXXXXX");
    QVERIFY2(m_temp->isValid(), qPrintable(m_temp->errorString()));
    // Server and clients run in this process and find the channel through the environment, so this
    // has to be set before a test makes either.
    qputenv("TMPDIR", m_temp->path().toLocal8Bit());
    // The channel then lives in the folder of the user's own below TMPDIR.
    qunsetenv("XDG_RUNTIME_DIR");
    commandLines.clear();
}

// Asks for the channel anew each time, since each test has another TMPDIR. Call it after
// waitForListening(), as a client does not retry when nobody listens yet.
bool tst_LocalServer::connectClient(QLocalSocket &client)
{
    client.connectToServer(launcher::locateChannel().serverPath);
    return client.waitForConnected(2000);
}

// Each row gives the bytes sent, how often showUp and exitApplication are expected, the texts
// passed on as data, and the debug line. The two blanks and the quotes in that line come from the
// way QDebug prints a string; an empty one means that nothing is logged.
void tst_LocalServer::receiverRule_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("showUps");
    QTest::addColumn<int>("exits");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<QString>("logged");

    QTest::newRow("show-up") << QByteArray("CMD:showUp") << 1 << 0 << QStringList() << "command:  \"CMD:showUp\"";
    QTest::newRow("exit") << QByteArray("CMD:exit") << 0 << 1 << QStringList() << "command:  \"CMD:exit\"";
    // The prefix may be in either case, while the next row shows that the command after it must
    // match exactly.
    QTest::newRow("lower-case prefix") << QByteArray("cmd:showUp") << 1 << 0 << QStringList() << "command:  \"cmd:showUp\"";
    QTest::newRow("capital S") << QByteArray("CMD:ShowUp") << 0 << 0 << QStringList() << "command:  \"CMD:ShowUp\"";
    QTest::newRow("trailing line feed") << QByteArray("CMD:exit\n") << 0 << 0 << QStringList() << "command:  \"CMD:exit\\n\"";
    QTest::newRow("unknown command") << QByteArray("CMD:quit") << 0 << 0 << QStringList() << "command:  \"CMD:quit\"";
    // Text that holds the prefix further in is logged as a command but triggers nothing, and it is
    // not passed on as data either.
    QTest::newRow("prefix after other text") << QByteArray("xCMD:showUp") << 0 << 0 << QStringList() << "command:  \"xCMD:showUp\"";
    QTest::newRow("text without the prefix") << QByteArray("showUp") << 0 << 0 << QStringList{"showUp"} << QString();
    // The length is given because the text would otherwise end at the zero byte: 8 bytes, the zero
    // and 10 more make 19. The second command must have no effect.
    QTest::newRow("zero byte ends the text") << QByteArray("CMD:exit\0CMD:showUp", 19) << 0 << 1 << QStringList() << "command:  \"CMD:exit\"";
    // A read is taken as one message and not split, so two commands run together match neither.
    QTest::newRow("two commands in one read") << QByteArray("CMD:showUpCMD:showUp") << 0 << 0 << QStringList() << "command:  \"CMD:showUpCMD:showUp\"";
}

void tst_LocalServer::receiverRule()
{
    QFETCH(QByteArray, message);
    QFETCH(int, showUps);
    QFETCH(int, exits);
    QFETCH(QStringList, data);
    QFETCH(QString, logged);

    LocalServer server;
    // The spies are attached before the thread starts, so no early signal is missed.
    QSignalSpy showUpSpy(&server, SIGNAL(showUp()));
    QSignalSpy exitSpy(&server, SIGNAL(exitApplication()));
    QSignalSpy dataSpy(&server, SIGNAL(dataReceived(QString)));
    server.start();
    QVERIFY(server.waitForListening(5000));

    QLocalSocket client;
    QVERIFY(connectClient(client));
    QCOMPARE(client.write(message), qint64(message.size()));
    QVERIFY(client.flush());
    // Every message is either logged as a command or passed on as data.
    QVERIFY(QTest::qWaitFor([&] { return !commandLines.isEmpty() || !dataSpy.isEmpty(); }, 5000));

    QCOMPARE(showUpSpy.count(), showUps);
    QCOMPARE(exitSpy.count(), exits);
    QStringList received;
    for (const QList<QVariant> &arguments : qAsConst(dataSpy))
        received.append(arguments.first().toString());
    QCOMPARE(received, data);
    QCOMPARE(commandLines, logged.isEmpty() ? QStringList() : QStringList{logged});
}

void tst_LocalServer::connectionsAreReadIndependently()
{
    LocalServer server;
    QStringList order;
    // With this as context the lambda runs in the test's thread, so order is not touched by the
    // server's thread.
    connect(&server, &LocalServer::showUp, this, [&] { order.append("showUp"); });
    connect(&server, &LocalServer::exitApplication, this, [&] { order.append("exit"); });
    server.start();
    QVERIFY(server.waitForListening(5000));

    // Connected first and left without a word: a server that waited for each connection in turn
    // would not get to the second one.
    QLocalSocket silent;
    QVERIFY(connectClient(silent));
    QLocalSocket talking;
    QVERIFY(connectClient(talking));
    talking.write("CMD:showUp");
    talking.flush();
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList{"showUp"}, 5000);

    // The connection that was passed over must still be heard. This has to come soon, as the
    // server closes connections that stay silent.
    silent.write("CMD:exit");
    silent.flush();
    // The inner parentheses keep the macro from splitting the list at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"showUp", "exit"}), 5000);
}

void tst_LocalServer::channelIsTheUsersOwn()
{
    const QString name = launcher::channelServerName();
    QVERIFY2(name.startsWith("localhost-") && name.size() <= 32, qPrintable(name));

    LocalServer server;
    server.start();
    QVERIFY(server.waitForListening(5000));
#ifdef Q_OS_UNIX
    const QString folder = m_temp->path() + "/skiff-" + QString::number(::geteuid());
    const QFileInfo folderInfo(folder);
    QVERIFY(folderInfo.isDir());
    QCOMPARE(folderInfo.ownerId(), uint(::geteuid()));
    const QFile::Permissions notOwner = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Masks out the owner's bits, so 0700 passes, while 0750 leaves group bits over and fails.
    QCOMPARE(folderInfo.permissions() & notOwner, QFile::Permissions());
    const QFileInfo socketFile(folder + "/" + name);
    QVERIFY(socketFile.exists());
    // The execute bits are left out here, as they play no part in connecting to a socket.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(socketFile.permissions() & others, QFile::Permissions());
    // Nothing of the channel lies open in the shared temporary folder itself.
    QCOMPARE(QDir(m_temp->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{folderInfo.fileName()});
#endif
}

void tst_LocalServer::silentConnectionsDoNotHoldUpCommands()
{
    // One pass of the poll takes at most 200 ms when nothing waits; a command may take one
    // pass more to be read, plus some leeway for a loaded machine.
    constexpr int QuietPassMs = 200;
    constexpr int PollIntervalMs = 100;
    constexpr int LeewayMs = 500;
    // Enough to show a cost per connection: at only 20 ms each, 50 of them would take 1000 ms,
    // more than the 200 + 100 + 500 = 800 ms allowed below.
    constexpr int Silent = 50;

    LocalServer server;
    QSignalSpy showUpSpy(&server, SIGNAL(showUp()));
    server.start();
    QVERIFY(server.waitForListening(5000));

    // The sockets must live until the end of the test, because destroying one closes its
    // connection.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < Silent; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        QVERIFY(connectClient(*silent.back()));
    }
    // Let the server take them all in before the command comes.
    QTest::qWait(2 * QuietPassMs);

    QLocalSocket talking;
    QVERIFY(connectClient(talking));
    QElapsedTimer sent;
    // Started after connecting, so that just the way from sending to the signal is measured.
    sent.start();
    talking.write("CMD:showUp");
    talking.flush();
    // Waits far longer than the limit, so a slow server fails on the next line with its measured
    // time and not here.
    QVERIFY(QTest::qWaitFor([&] { return showUpSpy.count() == 1; }, 10000));
    QVERIFY2(sent.elapsed() <= QuietPassMs + PollIntervalMs + LeewayMs, qPrintable(QString::number(sent.elapsed())));
}

void tst_LocalServer::silentConnectionIsClosed()
{
    LocalServer server;
    QSignalSpy showUpSpy(&server, SIGNAL(showUp()));
    server.start();
    QVERIFY(server.waitForListening(5000));

    QLocalSocket silent;
    QVERIFY(connectClient(silent));
    // The client does not close its end, so a disconnect within this time comes from the server.
    QVERIFY(silent.waitForDisconnected(5000));

    // Closing silent ones does not touch the channel itself.
    QLocalSocket talking;
    QVERIFY(connectClient(talking));
    talking.write("CMD:showUp");
    talking.flush();
    QTRY_COMPARE_WITH_TIMEOUT(showUpSpy.count(), 1, 5000);
}

void tst_LocalServer::stopEndsThePolling()
{
    LocalServer server;
    QSignalSpy showUpSpy(&server, SIGNAL(showUp()));
    server.start();
    QVERIFY(server.waitForListening(5000));
    server.stop();
    // Checked without waiting: stop() must not return before the thread has ended.
    QVERIFY(server.isFinished());

    // The socket stays open until the process ends, but nobody reads it any more.
    QLocalSocket client;
    // Whether the connection succeeds is left open; in both cases no command may get through.
    if (connectClient(client)) {
        client.write("CMD:showUp");
        client.flush();
    }
    // Longer than two quiet passes of 200 ms, so a poll still running would have read the command.
    // qWait() also handles events, so a queued signal would arrive.
    QTest::qWait(500);
    QCOMPARE(showUpSpy.count(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_LocalServer)
#include "tst_localserver.moc"
