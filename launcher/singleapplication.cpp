#include "launcher/singleapplication.h"

#include "client/clientfolder.h"
#include "launcher/localserver.h"
#include "launcher/channel/channelpeer.h"
#include "launcher/channel/instancelock.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QLocalSocket>
#include <QStringList>
#include <QThread>

namespace {

constexpr int ConnectTimeoutMs = 100;
constexpr int SendPauseMs = 100;
// Between two looks at the channel while another start is deciding.
constexpr int RetryMs = 2;
// An update restart waits this long at most for a start that is deciding.
constexpr int DecisionMs = 2000;
// How long a start waits for the start that holds the election lock to listen. The holder lives
// for as long as it holds the lock, however slow it is; beyond this the start gives up and says so.
constexpr int LockWaitMs = 10000;
constexpr int ListenWaitMs = 5000;
// How long "exitUninstall" waits for the running instance to end or hand over.
constexpr int ExitWaitMs = 10000;

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    bool updateRestart = false;
    bool exitUninstall = false;
    const QStringList args = arguments();
    // What support needs to tell one start from another.
    qDebug() << "start: Skiff" << client::Version << "in" << client::applicationFolder() << "with arguments"
             << args.mid(1);
    if (args.size() >= 2) {
        if (args.at(1) == QLatin1String("updaterestart")) {
            updateRestart = true;
            continueRunning = true;
            qDebug() << "updaterestart...";
        } else if (args.at(1) == QLatin1String("exitUninstall")) {
            exitUninstall = true;
            qDebug() << "exitUninstall...";
        }
    }

    socket = new QLocalSocket;
    channel = launcher::locateChannel();
    if (!channel.folder.refusal().isEmpty())
        qDebug() << "command channel:" << channel.folder.refusal();
    if (channel.folder.isValid())
        qDebug() << "start: command channel in" << channel.folder.location();
    else
        qDebug() << "start: no command channel";
    if (updateRestart)
        takeOverAfterUpdate();
    else
        decide(exitUninstall);
}

SingleApplication::~SingleApplication()
{
    if (continueRunning && serverThread)
        serverThread->stop();
}

bool SingleApplication::shouldContinue() const
{
    qDebug() << "shouldContinue(): " << continueRunning;
    return continueRunning;
}

// A start that reaches a running instance hands it the command; only a start that holds the
// election lock and still finds nobody becomes the running instance, and it keeps the lock
// until its server listens. The lock is the kernel's and ends with its holder, so a start
// killed while deciding never holds up the next one, and while the lock is held its holder
// lives: it is waited for (a slow machine may take seconds to listen), never joined by a
// second instance.
void SingleApplication::decide(bool exitUninstall)
{
    const char *command = exitUninstall ? launcher::ExitName : launcher::ShowUpName;
    if (channel.serverPath.isEmpty()) {
        // No folder of the user's own: no channel, but the client still starts.
        if (exitUninstall) {
            qDebug() << "command channel: none could be made, so no running instance can be reached";
            status = NotReached;
        } else {
            becomeRunningInstance();
        }
        return;
    }
    launcher::InstanceLock lock(channel.lockPath);
    const QDeadlineTimer deadline(LockWaitMs);
    bool waitSaid = false;
    for (;;) {
        const Reached first = connectToInstance();
        if (first == Reached::Instance) {
            sendCommand(command);
            return;
        }
        if (first == Reached::Nobody) {
            const bool locked = lock.tryLock();
            // A lock file that cannot be opened in the user's own folder: decide without it.
            if (!locked && !lock.error().isEmpty() && !waitSaid) {
                qDebug() << "command channel: deciding without the lock:" << lock.error();
                waitSaid = true;
            }
            if (locked || !lock.error().isEmpty()) {
                const Reached again = connectToInstance();
                if (again == Reached::Instance) {
                    lock.unlock();
                    sendCommand(command);
                    return;
                }
                if (again == Reached::Nobody) {
                    if (exitUninstall) {
                        // Nothing runs that could be asked to exit.
                        qDebug() << "could connect";
                        return;
                    }
                    becomeRunningInstance();
                    serverThread->waitForListening(ListenWaitMs);
                    return;
                }
                lock.unlock();
            } else if (!waitSaid) {
                qDebug() << "command channel: waiting for the start that holds" << channel.lockShown
                         << "to listen, at most" << LockWaitMs << "ms";
                waitSaid = true;
            }
        }
        if (deadline.hasExpired()) {
            if (first == Reached::Busy)
                qDebug() << "command channel: the running instance does not answer, nothing sent";
            else
                qDebug() << "command channel: the start that holds" << channel.lockShown << "still does not listen after"
                         << LockWaitMs << "ms, nothing sent";
            status = NotReached;
            return;
        }
        QThread::msleep(RetryMs);
    }
}

// The restart after an update takes over at once, without asking anyone; the lock only keeps
// it from binding in the same instant as a start that is deciding.
void SingleApplication::takeOverAfterUpdate()
{
    launcher::InstanceLock lock(channel.lockPath);
    const QDeadlineTimer deadline(DecisionMs);
    while (!channel.serverPath.isEmpty() && !lock.tryLock() && !deadline.hasExpired())
        QThread::msleep(RetryMs);
    becomeRunningInstance(true);
    serverThread->waitForListening(ListenWaitMs);
}

SingleApplication::Reached SingleApplication::connectToInstance()
{
    socket->abort();
    peer.reset();
    socket->connectToServer(channel.serverPath, QIODevice::ReadWrite);
    if (!socket->waitForConnected(ConnectTimeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket->error();
        socket->abort();
        // A full backlog or a busy pipe means a server that has not caught up yet.
        if (error == QLocalSocket::SocketTimeoutError || error == QLocalSocket::SocketResourceError)
            return Reached::Busy;
        return Reached::Nobody;
    }
    peer = std::make_unique<launcher::ChannelPeer>(socket->socketDescriptor());
    if (!peer->isSameUser()) {
        // Never a command to someone else's server; the running instance replaces it.
        qDebug() << "command channel: the server at" << channel.serverShown << "is not this user's, nothing sent";
        socket->abort();
        peer.reset();
        return Reached::Nobody;
    }
    return Reached::Instance;
}

void SingleApplication::sendCommand(const char *name)
{
    const bool exit = qstrcmp(name, launcher::ExitName) == 0;
    // Windows lets a process take the foreground only when one in the foreground allows it.
    if (!exit)
        peer->allowSetForeground();
    const QByteArray message = launcher::commandMessage(name);
    bool written = socket->write(message) == message.size();
    // A pipe may still be writing when flush() returns.
    socket->flush();
    if (written && socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(ConnectTimeoutMs);
    written = written && socket->bytesToWrite() == 0;
    const QString failure = written ? QString() : socket->errorString();
    QThread::msleep(SendPauseMs);
    socket->close();
    qDebug() << "could connect";
    if (!written) {
        qDebug() << "command channel: the command could not be sent:" << failure;
        status = NotReached;
        return;
    }
    if (exit)
        waitForInstanceEnd();
}

// An uninstaller deletes the files next; the instance (or, after an update restart, the old
// one) must be gone by then. Its successor takes over the channel, so the end of the process
// that was asked is the moment of hand-over as well.
void SingleApplication::waitForInstanceEnd()
{
    if (!peer->waitForEnd(ExitWaitMs)) {
        qDebug() << "the running instance did not end within" << ExitWaitMs << "ms";
        status = StillRunning;
    }
}

void SingleApplication::becomeRunningInstance(bool takeOver)
{
    qDebug() << "could not connect";
    continueRunning = true;
    serverThread = new LocalServer(channel);
    serverThread->setTakeOver(takeOver);
    serverThread->start(QThread::InheritPriority);
    connect(serverThread, SIGNAL(showUp()), this, SLOT(slotShowUp()));
    connect(serverThread, SIGNAL(exitApplication()), this, SLOT(slotExit()));
}

void SingleApplication::slotShowUp()
{
    qDebug() << "ShowUp()";
    emit applicationVersionChanged();
    emit showUp();
}

void SingleApplication::slotExit()
{
    qDebug() << "ExitSlot()";
    emit applicationNameChanged();
    emit exitApplicationSignal();
}
