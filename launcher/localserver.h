#pragma once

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
    LocalServer();
    ~LocalServer() override;

    // Blocks until the server listens, at most msecs; true when it does.
    bool waitForListening(int msecs);
    // Ends the polling loop and waits for the thread. The server itself stays open: closing it
    // would unlink the socket path, which after an update restart belongs to the successor.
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
    void pollConnections();

    // Both belong to the server thread and are touched only there.
    QLocalServer *server = nullptr;
    QList<QLocalSocket *> connections;

    std::atomic<bool> stopRequested{false};
    QSemaphore listening;
};
