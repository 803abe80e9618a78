#include "launcher/singleapplication.h"

#include "launcher/commandchannel.h"
#include "launcher/localserver.h"

#include <QDebug>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringList>
#include <QThread>

namespace {

constexpr int ConnectTimeoutMs = 100;
constexpr int SendPauseMs = 100;
// Other starts wait this long for a decision in progress; a wedged lock must not keep the
// launcher from starting at all.
constexpr int ElectionLockWaitMs = 10000;
constexpr int ListenWaitMs = 5000;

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
    if (updateRestart) {
        // The restart after an update takes over at once; the old instance may still be ending.
        socket->connectToServer(commandchannel::serverName(), QIODevice::ReadWrite);
        becomeRunningInstance();
        return;
    }
    decideUnderElectionLock(exitUninstall);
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

// Two starts in the same instant would both fail to connect and both become the running
// instance; under the lock the second one finds the first one's server already listening.
void SingleApplication::decideUnderElectionLock(bool exitUninstall)
{
    QLockFile election(commandchannel::electionLockPath());
    election.tryLock(ElectionLockWaitMs);

    socket->connectToServer(commandchannel::serverName(), QIODevice::ReadWrite);
    if (socket->waitForConnected(ConnectTimeoutMs)) {
        election.unlock();
        sendCommand(exitUninstall ? commandchannel::ExitCommand : commandchannel::ShowUpCommand);
        return;
    }
    if (exitUninstall) {
        election.unlock();
        sendCommand(commandchannel::ExitCommand);
        return;
    }
    becomeRunningInstance();
    serverThread->waitForListening(ListenWaitMs);
}

void SingleApplication::sendCommand(const char *command)
{
    socket->write(command);
    socket->flush();
    QThread::msleep(SendPauseMs);
    socket->close();
    qDebug() << "could connect";
}

void SingleApplication::becomeRunningInstance()
{
    qDebug() << "could not connect";
    continueRunning = true;
    serverThread = new LocalServer;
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
