#pragma once

#include "launcher/commandchannel.h"

#include <QApplication>

#include <memory>

class LocalServer;
class QLocalSocket;

namespace platform {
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
    void becomeRunningInstance();

    launcher::ChannelLocation channel;
    QLocalSocket *socket = nullptr;
    std::unique_ptr<platform::ChannelPeer> peer;
    LocalServer *serverThread = nullptr;
    bool continueRunning = false;
};
