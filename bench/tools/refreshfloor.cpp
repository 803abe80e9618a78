// Starts the CPU-type program found beside it, the way the installer does, and ends. Files named
// after it are then each replaced whole, as a refresh after a change of user replaces every
// manager.cfg: the new content written into a new file beside the old one and renamed over it.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>

#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

bool replaceWhole(const char *path, const QByteArray &content)
{
    const QByteArray temporary = QByteArray(path) + ".floor";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), path) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(argv[1]));
    process.open(QIODevice::ReadWrite);
    process.waitForFinished(30000);
    const QByteArray cpuType = process.readAllStandardOutput();
    if (cpuType.isEmpty())
        return 1;
    // Seven lines of about the size of a manager.cfg, the CPU type among them.
    const QByteArray content = "bench.artist\n/var/tmp/projects\n/opt/client/Skiff\n2.3.10\n"
                               + cpuType.toBase64(QByteArray::Base64UrlEncoding) + "\n1\n0\n";
    for (int i = 2; i < argc; ++i) {
        if (!replaceWhole(argv[i], content))
            return 3;
    }
    return 0;
}
