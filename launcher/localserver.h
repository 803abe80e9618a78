#pragma once

#include "launcher/commandchannel.h"
#include "launcher/channel/listeningsocket.h"

#include <QList>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

class QFileSystemWatcher;
class QLocalServer;
class QObject;
class QSocketNotifier;
class QTimer;

// The running instance's end of the command channel. The thread only accepts and reads local
// connections, on Unix woken by the system when one arrives or has something to read (the pipe
// server on Windows is polled); every message reaches the main thread through a queued signal
// and is parsed there.
//
// The channel stays this instance's for as long as it runs: running out of descriptors only
// delays accepting, a socket file removed by someone is placed anew, and when another instance
// has taken the channel over (an update restart) this one is asked to exit, as a "CMD:exit"
// would.
class LocalServer : public QThread
{
    Q_OBJECT

public:
    // Listens where launcher::locateChannel() says.
    LocalServer();
    explicit LocalServer(launcher::ChannelLocation location);
    ~LocalServer() override;

    // Blocks until the server's first attempt to listen is over, at most msecs; true when it
    // listens.
    bool waitForListening(int msecs);
    // Ends the thread's event loop, waits for the thread and removes the socket file while it
    // is still this server's: after an update restart it belongs to the successor.
    void stop();

signals:
    void dataReceived(QString data);
    void privateDataReceived(QString data);
    void showUp();
    void exitApplication();

protected:
    void run() override;

private slots:
    void slotNewConnection();
    void slotOnData(QString data);

private:
    struct Connection;

    bool listenNow();
    void retryListening(int msecs);
    void checkStanding();
    bool moveToNewFolder();
    bool anotherInstanceAnswers() const;
    void receive(const QByteArray &bytes);
    void dropConnection(Connection *connection);
#ifdef Q_OS_UNIX
    void acceptPending();
    bool acceptThroughReserve();
    void addConnection(int fd);
    void readConnection(Connection *connection);
#else
    void readConnections();
#endif

    launcher::ChannelLocation location;
    // All below belong to the server thread and are touched only there while it runs; the
    // objects are children of context and end with it.
    ListeningSocket socketFile;
    QObject *context = nullptr;
    QTimer *listenRetry = nullptr;
    QFileSystemWatcher *folderWatch = nullptr;
    QList<Connection *> connections;
    bool channelLost = false;
    // The folder was found gone, and the channel has not listened in its new one yet.
    bool relocated = false;
#ifdef Q_OS_UNIX
    QSocketNotifier *listenNotifier = nullptr;
    QTimer *acceptRetry = nullptr;
    // Held open so that one descriptor can be freed for a connection when the process has run
    // out of them.
    int reserveFd = -1;
    bool acceptStalled = false;
#else
    QLocalServer *server = nullptr;
#endif

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> listening{false};
    QSemaphore firstAttempt;
};
