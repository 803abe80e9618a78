#include "launcher/singleapplication.h"

#include "launcher/launcherlog.h"
#include "launcher/localserver.h"
#include "platform/channelpeer.h"
#include "platform/instancelock.h"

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
// A start that holds the election lock decides within milliseconds; one that holds it longer
// is stuck (stopped, say), and the others then decide without it.
constexpr int DecisionMs = 2000;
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
    if (updateRestart)
        takeOverAfterUpdate();
    else
        decide(exitUninstall);
    if (continueRunning)
        launcher::beginInstanceLogFile();
    else
        launcher::appendToCurrentLogFile();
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
// until its server listens. The lock is the kernel's, so a start killed while deciding never
// holds up the next one, and a dead instance's socket is simply replaced.
void SingleApplication::decide(bool exitUninstall)
{
    const char *command = exitUninstall ? launcher::ExitName : launcher::ShowUpName;
    if (channel.serverPath.isEmpty()) {
        // No folder of the user's own: no channel, but the client still starts.
        if (exitUninstall)
            qDebug() << "could connect";
        else
            becomeRunningInstance();
        return;
    }
    platform::InstanceLock lock(channel.lockPath);
    const QDeadlineTimer deadline(DecisionMs);
    for (;;) {
        const Reached first = connectToInstance();
        if (first == Reached::Instance) {
            sendCommand(command);
            return;
        }
        const bool decideNow = deadline.hasExpired();
        if (first == Reached::Busy && decideNow) {
            // An instance listens but takes nobody in: a second one must not start beside it.
            qDebug() << "command channel: the running instance does not answer, nothing sent";
            return;
        }
        if (first == Reached::Nobody && (lock.tryLock() || decideNow)) {
            const Reached again = connectToInstance();
            if (again == Reached::Instance) {
                lock.unlock();
                sendCommand(command);
                return;
            }
            if (again == Reached::Nobody || decideNow) {
                if (exitUninstall) {
                    // Nothing runs that could be asked to exit.
                    qDebug() << "could connect";
                    return;
                }
                if (!lock.isLocked())
                    qDebug() << "command channel: no decision within" << DecisionMs << "ms, starting anyway";
                becomeRunningInstance();
                serverThread->waitForListening(ListenWaitMs);
                return;
            }
            lock.unlock();
        }
        QThread::msleep(RetryMs);
    }
}

// The restart after an update takes over at once, without asking anyone; the lock only keeps
// it from binding in the same instant as a start that is deciding.
void SingleApplication::takeOverAfterUpdate()
{
    platform::InstanceLock lock(channel.lockPath);
    const QDeadlineTimer deadline(DecisionMs);
    while (!channel.serverPath.isEmpty() && !lock.tryLock() && !deadline.hasExpired())
        QThread::msleep(RetryMs);
    becomeRunningInstance();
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
    peer = std::make_unique<platform::ChannelPeer>(socket->socketDescriptor());
    if (!peer->isSameUser()) {
        // Never a command to someone else's server; the running instance replaces it.
        qDebug() << "command channel: the server at" << channel.serverPath << "is not this user's, nothing sent";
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
    socket->write(launcher::commandMessage(name));
    socket->flush();
    QThread::msleep(SendPauseMs);
    socket->close();
    qDebug() << "could connect";
    if (exit)
        waitForInstanceEnd();
}

// An uninstaller deletes the files next; the instance (or, after an update restart, the old
// one) must be gone by then. Its successor takes over the channel, so the end of the process
// that was asked is the moment of hand-over as well.
void SingleApplication::waitForInstanceEnd()
{
    if (!peer->waitForEnd(ExitWaitMs))
        qDebug() << "the running instance did not end within" << ExitWaitMs << "ms";
}

void SingleApplication::becomeRunningInstance()
{
    qDebug() << "could not connect";
    continueRunning = true;
    serverThread = new LocalServer(channel);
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
