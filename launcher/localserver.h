#pragma once

#include "launcher/channel/commandchannel.h"
#ifdef Q_OS_UNIX
#include "launcher/channel/listeningsocket.h"
#else
#include "launcher/channel/pipeserver.h"
#endif

#include <QList>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

class QFileSystemWatcher;
class QObject;
class QSocketNotifier;
class QTimer;

// The running instance's end of the command channel. The thread only accepts and reads local
// connections, woken by the system when one arrives or has something to read: an idle instance
// sleeps. Every message reaches the main thread through a queued signal and is parsed there.
//
// The channel stays this instance's for as long as it runs: running out of descriptors only
// delays accepting, a socket file or its folder removed by someone is placed anew, and when
// another instance has taken the channel over (an update restart) this one is asked to exit, as
// a "CMD:exit" would. On Unix the successor replaces the socket and this instance notices; on
// Windows the pipe is one process's alone, and the successor asks its holder to let go of it.
class LocalServer : public QThread
{
    Q_OBJECT

public:
    // Listens where launcher::locateChannel() says.
    LocalServer();
    explicit LocalServer(launcher::ChannelLocation location);
    ~LocalServer() override;

    // Before start(): the channel is taken from an instance that holds it (an update restart).
    void setTakeOver(bool takeOver) { this->takeOver = takeOver; }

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
    void slotOnData(QString data);

private:
    void receive(const QByteArray &bytes);
#ifdef Q_OS_UNIX
    struct Connection;

    bool listenNow();
    void retryListening(int msecs);
    void checkStanding();
    bool moveToNewFolder();
    bool anotherInstanceAnswers() const;
    void dropConnection(Connection *connection);
    void acceptPending();
    bool acceptThroughReserve();
    void addConnection(Connection *connection);
    void readConnection(Connection *connection);
#else
    bool listenFirst();
    void endAfterHandOver();
#endif

    launcher::ChannelLocation location;
    bool takeOver = false;
    // All below belong to the server thread and are touched only there while it runs; the
    // objects are children of context and end with it.
    bool channelLost = false;
#ifdef Q_OS_UNIX
    ListeningSocket socketFile;
    QObject *context = nullptr;
    QTimer *listenRetry = nullptr;
    QFileSystemWatcher *folderWatch = nullptr;
    QList<Connection *> connections;
    // The folder was found gone, and the channel has not listened in its new one yet.
    bool relocated = false;
    QSocketNotifier *listenNotifier = nullptr;
    QTimer *acceptRetry = nullptr;
    bool acceptStalled = false;
#else
    launcher::PipeServer pipe;
#endif

    std::atomic<bool> stopRequested{false};
    // A "CMD:exit" reached the instance: a channel lost afterwards asks for no second exit.
    std::atomic<bool> exitAsked{false};
    std::atomic<bool> listening{false};
    QSemaphore firstAttempt;
};
