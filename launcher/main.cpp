/*
 * Returns the sender's status at once unless the application should continue; then a window lives
 * for as long as the event loop.
 */
#include "launcher/launcherlog.h"
#include "launcher/mainwindow.h"
#include "launcher/singleapplication.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Qt honours this only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    launcher::installLogHandler();
    SingleApplication app(argc, argv);
    int exitCode = app.senderStatus();
    if (app.shouldContinue()) {
        // Only the plug-in ends Skiff, never the closing of a window.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        auto *window = new MainWindow(nullptr);
        exitCode = app.exec();
        delete window;
    }
    return exitCode;
}
