#pragma once

#include "launcher/commandchannel.h"
#include "launcher/listeningsocket.h"

#include <QElapsedTimer>
#include <QList>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

class QLocalServer;
class QLocalSocket;

// The running instance's end of the command channel. The thread only accepts and reads local
// connections; every message reaches the main thread through a queued signal and is parsed there.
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
    // Ends the polling loop, waits for the thread and removes the socket file while it is still
    // this server's. The server itself stays open: closing it would unlink the socket path,
    // which after an update restart belongs to the successor.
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
    struct Connection
    {
        QLocalSocket *socket = nullptr;
        // Since it was accepted or last sent something.
        QElapsedTimer silence;
    };

    bool listenOnce();
    void pollConnections();
    void acceptPending();
    void readConnections();

    launcher::ChannelLocation location;
    // All below belong to the server thread and are touched only there while it runs.
    ListeningSocket socketFile;
    QLocalServer *server = nullptr;
    QList<Connection> connections;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> listening{false};
    QSemaphore firstAttempt;
};
