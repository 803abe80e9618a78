#include "launcher/localserver.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>

namespace {

constexpr int PollSleepMs = 100;
constexpr int WaitMs = 100;
// A connection that has said nothing for this long is closed: a sender writes right after it
// connects, and a silent one must not hold a slot for ever.
constexpr int SilentConnectionMs = 1000;

} // namespace

LocalServer::LocalServer() : LocalServer(launcher::locateChannel()) {}

LocalServer::LocalServer(launcher::ChannelLocation location) : location(std::move(location)) {}

LocalServer::~LocalServer()
{
    stop();
    if (!server)
        return;
    server->close();
    for (const Connection &connection : qAsConst(connections))
        connection.socket->close();
    delete server;
}

bool LocalServer::waitForListening(int msecs)
{
    if (!firstAttempt.tryAcquire(1, msecs))
        return false;
    firstAttempt.release();
    return listening;
}

void LocalServer::stop()
{
    stopRequested = true;
    wait();
    socketFile.retire();
}

bool LocalServer::listenOnce()
{
    if (location.serverPath.isEmpty())
        return false;
    return socketFile.listen(server, location.serverPath);
}

void LocalServer::run()
{
    server = new QLocalServer;
    // Direct: the pending connections are taken in the server thread, which alone owns the list.
    connect(server, SIGNAL(newConnection()), this, SLOT(slotNewConnection()), Qt::DirectConnection);
    connect(this, SIGNAL(privateDataReceived(QString)), this, SLOT(slotOnData(QString)));

    bool first = true;
    while (!stopRequested) {
        bool ready = listenOnce();
        if (first) {
            listening = ready;
            firstAttempt.release();
            first = false;
        }
        while (!ready && !stopRequested && !location.serverPath.isEmpty()) {
            QThread::msleep(PollSleepMs);
            ready = listenOnce();
        }
        listening = ready;
        if (!ready)
            break;
        pollConnections();
        // A failed accept closes Qt's server; listen anew rather than lose the channel.
    }
    // Hand the server and its sockets to the owner's thread, where the destructor closes them.
    server->moveToThread(thread());
}

void LocalServer::pollConnections()
{
    while (server->isListening() && !stopRequested) {
        QThread::msleep(PollSleepMs);
        acceptPending();
        readConnections();
    }
}

// Every connection that waits is accepted in the same pass.
void LocalServer::acceptPending()
{
    bool timedOut = false;
    server->waitForNewConnection(WaitMs, &timedOut);
    while (!timedOut && server->isListening())
        server->waitForNewConnection(0, &timedOut);
}

// Reads what each connection holds without waiting on any of them, newest first; a connection
// that has closed or stayed silent too long is let go.
void LocalServer::readConnections()
{
    for (auto it = connections.begin(); it != connections.end();) {
        QLocalSocket *socket = it->socket;
        if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(0)) {
            it->silence.restart();
            emit privateDataReceived(QString(socket->readAll()));
        }
        const bool closed = socket->state() == QLocalSocket::UnconnectedState;
        if (closed || it->silence.hasExpired(SilentConnectionMs)) {
            socket->abort();
            delete socket;
            it = connections.erase(it);
            continue;
        }
        ++it;
    }
}

void LocalServer::slotNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        Connection connection;
        connection.socket = socket;
        connection.silence.start();
        connections.prepend(connection);
    }
}

void LocalServer::slotOnData(QString data)
{
    const QLatin1String prefix(launcher::CommandPrefix);
    if (!data.contains(prefix, Qt::CaseInsensitive)) {
        emit dataReceived(data);
        return;
    }
    qDebug() << "command: " << data;
    QString name = data;
    // The prefix's length, whatever stands there: "xCMD:showUp" matches nothing.
    name.remove(0, prefix.size());
    const QStringList commands{QLatin1String(launcher::ShowUpName), QLatin1String(launcher::ExitName)};
    switch (commands.indexOf(name)) {
    case 0:
        emit showUp();
        break;
    case 1:
        emit exitApplication();
        break;
    default:
        break;
    }
}
