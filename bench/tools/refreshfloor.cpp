// Starts the CPU-type program found beside it, the way the installer does, and ends.

#include <QCoreApplication>
#include <QProcess>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(argv[1]));
    process.open(QIODevice::ReadWrite);
    process.waitForFinished(30000);
    return process.readAllStandardOutput().isEmpty() ? 1 : 0;
}
