// Connects to a local server by name or socket path and sends one message, the way a later
// start of Skiff does. Tells by its exit code whether the connection was made.

#include <QCoreApplication>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr int Sent = 0;
constexpr int NotConnected = 1;
constexpr int Usage = 2;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return Usage;
    QLocalSocket socket;
    socket.connectToServer(args.at(1));
    if (!socket.waitForConnected(2000))
        return NotConnected;
    socket.write(args.at(2).toUtf8());
    socket.flush();
    QThread::msleep(100);
    socket.close();
    return Sent;
}
