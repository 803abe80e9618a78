#include "launcher/localserver.h"

#include "launcher/commandchannel.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>

namespace {

constexpr int PollSleepMs = 100;
constexpr int WaitMs = 100;

} // namespace

LocalServer::LocalServer() = default;

LocalServer::~LocalServer()
{
    stop();
    if (!server)
        return;
    server->close();
    for (QLocalSocket *connection : qAsConst(connections))
        connection->close();
    delete server;
}

bool LocalServer::waitForListening(int msecs)
{
    if (!listening.tryAcquire(1, msecs))
        return false;
    listening.release();
    return true;
}

void LocalServer::stop()
{
    stopRequested = true;
    wait();
}

void LocalServer::run()
{
    server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Direct: the pending connection is taken in the server thread, which alone owns the list.
    connect(server, SIGNAL(newConnection()), this, SLOT(slotNewConnection()), Qt::DirectConnection);
    connect(this, SIGNAL(privateDataReceived(QString)), this, SLOT(slotOnData(QString)));

    const QString name = commandchannel::serverName();
    QLocalServer::removeServer(name);
    server->listen(name);
    while (!server->isListening() && !stopRequested) {
        server->listen(name);
        QThread::msleep(PollSleepMs);
    }
    if (server->isListening())
        listening.release();
    pollConnections();
    // Hand the server and its sockets to the owner's thread, where the destructor closes them.
    server->moveToThread(thread());
}

void LocalServer::pollConnections()
{
    while (server->isListening() && !stopRequested) {
        QThread::msleep(PollSleepMs);
        server->waitForNewConnection(WaitMs);
        for (QLocalSocket *connection : qAsConst(connections)) {
            if (connection->waitForReadyRead(WaitMs))
                emit privateDataReceived(QString(connection->readAll()));
        }
    }
}

void LocalServer::slotNewConnection()
{
    QLocalSocket *connection = server->nextPendingConnection();
    if (connection)
        connections.prepend(connection);
}

void LocalServer::slotOnData(QString data)
{
    if (!data.contains(QLatin1String("CMD:"), Qt::CaseInsensitive)) {
        emit dataReceived(data);
        return;
    }
    qDebug() << "command: " << data;
    QString name = data;
    name.remove(0, 4);
    const QStringList commands{QStringLiteral("showUp"), QStringLiteral("exit")};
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
