#pragma once

#include <QApplication>

class LocalServer;
class QLocalSocket;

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
    void decideUnderElectionLock(bool exitUninstall);
    void sendCommand(const char *command);
    void becomeRunningInstance();

    QLocalSocket *socket = nullptr;
    LocalServer *serverThread = nullptr;
    bool continueRunning = false;
};
