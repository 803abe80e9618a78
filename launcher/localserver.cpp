#include "launcher/localserver.h"

#include "launcher/channel/channelpeer.h"
#include "launcher/channel/instancelock.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace {

// Between two attempts to listen when the socket cannot be placed.
constexpr int ListenRetryMs = 100;
#ifdef Q_OS_UNIX
// Between two looks at the lock while a start is deciding, before listening anew.
constexpr int LockRetryMs = 20;
// A connection that has said nothing for this long is closed: a sender writes right after it
// connects, and a silent one must not hold a descriptor for ever.
constexpr int SilentConnectionMs = 1000;
// Between two attempts to accept while the process has no descriptor to spare.
constexpr int AcceptRetryMs = 100;
// How long a connection taken in through the reserve descriptor is given to say its command.
constexpr int ReserveReadMs = 250;
#else
// How long an update restart waits for the instance before it to let go of the pipe, and
// between two looks meanwhile.
constexpr int HandOverMs = 2000;
constexpr int HandOverRetryMs = 10;
#endif

} // namespace

#ifdef Q_OS_UNIX
struct LocalServer::Connection
{
    platform::FileDescriptor fd;
    QSocketNotifier *notifier = nullptr;
    QTimer *silence = nullptr;
};
#endif

LocalServer::LocalServer() : LocalServer(launcher::locateChannel()) {}

LocalServer::LocalServer(launcher::ChannelLocation location) : location(std::move(location)) {}

LocalServer::~LocalServer()
{
    stop();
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
    quit();
#ifndef Q_OS_UNIX
    pipe.wake();
#endif
    wait();
#ifdef Q_OS_UNIX
    socketFile.retire();
#endif
}

#ifdef Q_OS_UNIX

void LocalServer::run()
{
    QObject owner;
    context = &owner;
    connect(this, SIGNAL(privateDataReceived(QString)), this, SLOT(slotOnData(QString)));
    listenRetry = new QTimer(context);
    listenRetry->setSingleShot(true);
    connect(listenRetry, &QTimer::timeout, context, [this] { checkStanding(); });
    acceptRetry = new QTimer(context);
    acceptRetry->setSingleShot(true);
    connect(acceptRetry, &QTimer::timeout, context, [this] {
        // The socket may have been placed anew meanwhile, or not at all.
        if (!listenNotifier)
            return;
        listenNotifier->setEnabled(true);
        acceptPending();
    });

    const bool ready = listenNow();
    listening = ready;
    firstAttempt.release();
    if (!location.serverPath.isEmpty()) {
        if (!ready)
            retryListening(ListenRetryMs);
        // A change in the channel's folder is the moment to look whether the socket is still ours.
        folderWatch = new QFileSystemWatcher(context);
        folderWatch->addPath(QFileInfo(location.serverPath).path());
        connect(folderWatch, &QFileSystemWatcher::directoryChanged, context, [this] { checkStanding(); });
        if (!stopRequested)
            exec();
    }

    for (Connection *connection : qAsConst(connections)) {
        delete connection->notifier;
        delete connection;
    }
    connections.clear();
    listenNotifier = nullptr;
    folderWatch = nullptr;
    listenRetry = nullptr;
    context = nullptr;
}

bool LocalServer::listenNow()
{
    if (location.serverPath.isEmpty())
        return false;
    delete listenNotifier;
    listenNotifier = nullptr;
    acceptRetry->stop();
    const int fd = socketFile.listen(location.serverPath);
    if (fd < 0)
        return false;
    listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    connect(listenNotifier, &QSocketNotifier::activated, context, [this] { acceptPending(); });
    acceptStalled = false;
    return true;
}

void LocalServer::retryListening(int msecs)
{
    if (!listenRetry->isActive())
        listenRetry->start(msecs);
}

// Listening anew happens under the election lock, so that it never races a start that is
// becoming the running instance; if one did meanwhile, the channel is its now.
void LocalServer::checkStanding()
{
    if (stopRequested || channelLost)
        return;
    // Through the held folder the socket still looks like ours when the folder itself is gone.
    if (!location.folder.isInPlace() && !moveToNewFolder()) {
        retryListening(ListenRetryMs);
        return;
    }
    if (listening && socketFile.standing() == ListeningSocket::Standing::Ours)
        return;
    launcher::InstanceLock lock(location.lockPath);
    if (!lock.tryLock() && lock.error().isEmpty()) {
        retryListening(LockRetryMs);
        return;
    }
    const ListeningSocket::Standing standing = socketFile.standing();
    if (listening && standing == ListeningSocket::Standing::Ours)
        return;
    // In a new folder, a start that became an instance before this one got there has the channel.
    if ((standing == ListeningSocket::Standing::Replaced || relocated) && anotherInstanceAnswers()) {
        channelLost = true;
        listening = false;
        qDebug() << "command channel: another instance has taken over the channel, ending as if asked to exit:"
                 << location.serverShown;
        if (!exitAsked)
            emit exitApplication();
        return;
    }
    if (listening)
        qDebug() << "command channel: the socket is gone, listening anew:" << location.serverShown;
    listening = listenNow();
    if (listening)
        relocated = false;
    else
        retryListening(ListenRetryMs);
}

// The channel's folder was removed or moved away while this instance ran: the folder is made
// anew, as a start makes it, and the channel follows it there.
bool LocalServer::moveToNewFolder()
{
    launcher::ChannelLocation moved = launcher::locateChannel();
    if (moved.serverPath.isEmpty()) {
        if (!relocated)
            qDebug() << "command channel: the folder" << location.folder.location()
                     << "is gone and none can be made, trying again:" << moved.folder.refusal();
        relocated = true;
        return false;
    }
    qDebug() << "command channel: the folder" << location.folder.location() << "is gone, moving to"
             << moved.folder.location();
    delete listenNotifier;
    listenNotifier = nullptr;
    socketFile.retire();
    listening = false;
    relocated = true;
    location = std::move(moved);
    const QStringList watched = folderWatch->directories();
    if (!watched.isEmpty())
        folderWatch->removePaths(watched);
    folderWatch->addPath(QFileInfo(location.serverPath).path());
    return true;
}

// Something of this user's accepts connections at the channel's path.
bool LocalServer::anotherInstanceAnswers() const
{
    return ListeningSocket::userServerAnswers(location.serverPath);
}

// Every connection that waits is taken in the same pass.
void LocalServer::acceptPending()
{
    for (;;) {
        auto connection = std::make_unique<Connection>();
        const ListeningSocket::Accepted accepted = socketFile.accept(&connection->fd);
        if (accepted == ListeningSocket::Accepted::Connection) {
            addConnection(connection.release());
            continue;
        }
        if (accepted == ListeningSocket::Accepted::NoneWaiting) {
            if (acceptStalled)
                qDebug() << "command channel: accepting connections again";
            acceptStalled = false;
            return;
        }
        if (accepted == ListeningSocket::Accepted::OutOfDescriptors && acceptThroughReserve())
            continue;
        // Nothing is lost meanwhile: the connections wait in the backlog, and what their senders
        // wrote waits with them.
        if (!acceptStalled)
            qDebug() << "command channel: cannot accept a connection, trying again:" << socketFile.error();
        acceptStalled = true;
        listenNotifier->setEnabled(false);
        acceptRetry->start(AcceptRetryMs);
        return;
    }
}

// Out of descriptors: the reserve is given up for one connection, whose command is read at once.
bool LocalServer::acceptThroughReserve()
{
    QByteArray bytes;
    if (!socketFile.acceptThroughReserve(ReserveReadMs, &bytes))
        return false;
    if (!acceptStalled)
        qDebug() << "command channel: out of descriptors, reading a connection through the reserve";
    acceptStalled = true;
    if (!bytes.isEmpty())
        receive(bytes);
    return true;
}

void LocalServer::addConnection(Connection *connection)
{
    connection->notifier = new QSocketNotifier(connection->fd.get(), QSocketNotifier::Read, context);
    connection->silence = new QTimer(context);
    connection->silence->setSingleShot(true);
    connect(connection->notifier, &QSocketNotifier::activated, context, [this, connection] { readConnection(connection); });
    connect(connection->silence, &QTimer::timeout, context, [this, connection] { dropConnection(connection); });
    connection->silence->start(SilentConnectionMs);
    connections.prepend(connection);
    // What a sender wrote before the connection was taken in is there already.
    readConnection(connection);
}

void LocalServer::readConnection(Connection *connection)
{
    QByteArray bytes;
    switch (ListeningSocket::read(connection->fd.get(), &bytes)) {
    case ListeningSocket::Read::Data:
        connection->silence->start(SilentConnectionMs);
        receive(bytes);
        return;
    case ListeningSocket::Read::Nothing:
        return;
    case ListeningSocket::Read::Closed:
        break;
    }
    dropConnection(connection);
}

void LocalServer::dropConnection(Connection *connection)
{
    if (!connections.removeOne(connection))
        return;
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connection->silence->stop();
    connection->silence->deleteLater();
    delete connection;
}

#else

void LocalServer::run()
{
    connect(this, SIGNAL(privateDataReceived(QString)), this, SLOT(slotOnData(QString)));
    bool ready = listenFirst();
    listening = ready;
    firstAttempt.release();
    while (!stopRequested && !location.serverPath.isEmpty()) {
        if (!ready) {
            if (pipe.sleepUnlessWoken(ListenRetryMs))
                break;
            ready = pipe.listen(location.serverPath) == launcher::PipeServer::Opened::Listening;
            listening = ready;
            continue;
        }
        const launcher::PipeServer::End end = pipe.serve([this](const QByteArray &bytes) { receive(bytes); });
        listening = false;
        ready = false;
        if (end == launcher::PipeServer::End::Stopped)
            break;
        if (end == launcher::PipeServer::End::HandedOver) {
            endAfterHandOver();
            break;
        }
        qDebug() << "command channel: the pipe failed, listening anew:" << pipe.error();
    }
}

// An update restart asks the instance before it to let go of the pipe first, and takes the
// pipe as soon as it is free; the successor then alone serves the name.
bool LocalServer::listenFirst()
{
    if (location.serverPath.isEmpty())
        return false;
    QString refusal;
    if (takeOver && !launcher::PipeServer::askHolderToHandOver(location.serverPath, HandOverMs, &refusal))
        qDebug() << "command channel: the instance that holds the pipe did not hand it over:" << refusal;
    launcher::PipeServer::Opened opened = pipe.listen(location.serverPath);
    const QDeadlineTimer deadline(HandOverMs);
    while (takeOver && opened == launcher::PipeServer::Opened::HeldElsewhere && !deadline.hasExpired()
           && !pipe.sleepUnlessWoken(HandOverRetryMs))
        opened = pipe.listen(location.serverPath);
    if (opened != launcher::PipeServer::Opened::Listening)
        qDebug() << "command channel: cannot listen, trying again:" << pipe.error();
    return opened == launcher::PipeServer::Opened::Listening;
}

void LocalServer::endAfterHandOver()
{
    channelLost = true;
    qDebug() << "command channel: another instance has taken over the channel, ending as if asked to exit:"
             << location.serverShown;
    if (!exitAsked)
        emit exitApplication();
}

#endif

void LocalServer::receive(const QByteArray &bytes)
{
    emit privateDataReceived(QString(bytes));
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
        exitAsked = true;
        emit exitApplication();
        break;
    default:
        break;
    }
}
