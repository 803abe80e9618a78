// Prints the plug-in targets of one application as the catalogue builds them beside this
// program's own settings.ini: one line "<subFolder>|<sourceFolder>|<version>" per target.

#include "installer/catalogue/catalogue.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 1;
    QTextStream out(stdout);
    const PluginTargetList targets = catalogue::pluginTargets(arguments.at(1), arguments.at(2));
    for (const PluginTarget &target : targets)
        out << target.subFolder << '|' << target.sourceFolder << '|' << target.version << '\n';
    return 0;
}
