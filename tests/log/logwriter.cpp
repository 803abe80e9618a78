// Logs the messages of logmessages through pluginsetup's handler into plugin.log beside
// itself, and after each one has returned writes its number and a line feed to standard
// output, so that a test that kills it knows which messages were logged.

#include "installer/log/pluginlog.h"
#include "tests/log/logmessages.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pluginlog::clearPluginLogFiles();
    qInstallMessageHandler(pluginlog::pluginLogHandler);
    for (int i = 0; i < logmessages::count(); ++i) {
        qDebug().noquote() << logmessages::message(i);
        const QByteArray done = QByteArray::number(i) + '\n';
        if (::write(STDOUT_FILENO, done.constData(), size_t(done.size())) != done.size())
            return 1;
    }
    return 0;
}
