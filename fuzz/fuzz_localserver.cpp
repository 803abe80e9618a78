// Arbitrary bytes through the running instance's message rule. A message is what one read
// returns, decoded as UTF-8 up to the first zero byte. With "CMD:" anywhere (any letter case)
// it is a command: the remainder after its first four characters must be exactly "showUp" or
// "exit" to emit one signal; any other message is handed on unchanged as data.

#include "fuzz/fuzzsupport.h"
#include "launcher/localserver.h"

#include <QMetaObject>
#include <QStringList>

namespace {

struct Emitted
{
    int showUp = 0;
    int exit = 0;
    QStringList data;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static LocalServer *server = nullptr;
    static Emitted emitted;
    if (!server) {
        server = new LocalServer; // never started: only its message rule runs here
        QObject::connect(server, &LocalServer::showUp, [] { ++emitted.showUp; });
        QObject::connect(server, &LocalServer::exitApplication, [] { ++emitted.exit; });
        QObject::connect(server, &LocalServer::dataReceived, [](const QString &text) { emitted.data.append(text); });
    }
    emitted = Emitted();

    const QByteArray bytesRead(reinterpret_cast<const char *>(bytes), int(size));
    const QString message = QString(bytesRead); // as the polling thread converts one read
    FUZZ_CHECK(message == QString::fromUtf8(bytesRead.left(bytesRead.indexOf('\0') < 0 ? bytesRead.size()
                                                                                         : bytesRead.indexOf('\0'))),
               message);
    if (!QMetaObject::invokeMethod(server, "slotOnData", Qt::DirectConnection, Q_ARG(QString, message)))
        fuzz::fail("slotOnData invoked");

    const bool isCommand = message.contains("CMD:", Qt::CaseInsensitive);
    const QString name = message.mid(4);
    FUZZ_CHECK(emitted.showUp == (isCommand && name == "showUp" ? 1 : 0), message);
    FUZZ_CHECK(emitted.exit == (isCommand && name == "exit" ? 1 : 0), message);
    FUZZ_CHECK(emitted.data == (isCommand ? QStringList() : QStringList{message}), message);
    return 0;
}
