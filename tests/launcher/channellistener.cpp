// Another user's program on a name the launcher might use: listens on a socket path that
// everyone may connect to and appends whatever it receives to a record file. With "stale" it
// ends right after binding and leaves the socket file behind, as a killed server does.

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int Listening = 0;
constexpr int CannotListen = 1;
constexpr int Usage = 2;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4)
        return Usage;
    const QString path = args.at(1);
    const bool stale = args.size() == 4 && args.at(3) == QLatin1String("stale");
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(path))
        return CannotListen;
    if (stale) {
        // Leave without closing, so that the socket file stays.
        QFile(args.at(2)).open(QIODevice::WriteOnly);
        _exit(Listening);
    }
    QFile ready(args.at(2) + ".ready");
    ready.open(QIODevice::WriteOnly);
    ready.close();
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, [socket, &args] {
                QFile record(args.at(2));
                if (record.open(QIODevice::WriteOnly | QIODevice::Append))
                    record.write(socket->readAll() + '\n');
            });
        }
    });
    return app.exec();
}
