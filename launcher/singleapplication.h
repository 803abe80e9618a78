#pragma once

#include "launcher/channel/commandchannel.h"

#include <QApplication>

#include <memory>

class LocalServer;
class QLocalSocket;

namespace launcher {
class ChannelPeer;
}

// Skiff's application object. Its constructor decides whether this process becomes the running
// instance or hands one command to the instance that already runs.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv);
    ~SingleApplication() override;

    bool shouldContinue() const;
    // Exit statuses of a start that only handed over a command.
    enum Status {
        Delivered = 0,
        // "exitUninstall": the instance was asked, but still runs after the wait.
        StillRunning = 1,
        // The running instance, or the start that is becoming it, could not be reached.
        NotReached = 2,
    };

    // The exit status of a start that only handed over a command (see README.md): Delivered
    // when the command reached the running instance, or, for "exitUninstall", when no instance
    // runs or it has ended.
    Status senderStatus() const { return status; }

signals:
    void showUp();
    void refreshApp();
    void exitApplicationSignal();

private slots:
    void slotShowUp();
    void slotExit();

private:
    enum class Reached { Instance, Busy, Nobody };

    void decide(bool exitUninstall);
    void takeOverAfterUpdate();
    Reached connectToInstance();
    void sendCommand(const char *name);
    void waitForInstanceEnd();
    void becomeRunningInstance(bool takeOver = false);

    launcher::ChannelLocation channel;
    QLocalSocket *socket = nullptr;
    std::unique_ptr<launcher::ChannelPeer> peer;
    LocalServer *serverThread = nullptr;
    bool continueRunning = false;
    Status status = Delivered;
};
