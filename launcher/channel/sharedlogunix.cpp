#include "launcher/channel/sharedlog.h"

#include "platform/filedescriptor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// Opens the file at the path for appending into file and locks it; false when there is none
// that may be written.
bool openLocked(const QByteArray &path, int patienceMs, platform::FileDescriptor *file)
{
    // A rotation by another process between the open and the lock leaves this one with the
    // old file; then the new one is opened.
    for (int attempt = 0; attempt < 3; ++attempt) {
        file->reset(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file->isValid())
            return false;
        struct stat opened;
        if (::fstat(file->get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1
            || opened.st_uid != ::geteuid())
            break;
        const QDeadlineTimer patience(patienceMs);
        while (::flock(file->get(), LOCK_EX | LOCK_NB) != 0 && !patience.hasExpired())
            QThread::usleep(200);
        struct stat named;
        if (::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return true;
    }
    file->reset();
    return false;
}

} // namespace

void appendSharedLine(const QString &path, const QString &previousPath, qint64 bound, int patienceMs,
                      const std::function<QByteArray()> &line)
{
    const QByteArray name = QFile::encodeName(path);
    platform::FileDescriptor file;
    if (!openLocked(name, patienceMs, &file))
        return;
    struct stat status;
    if (::fstat(file.get(), &status) == 0 && status.st_size >= bound) {
        // Under the lock: nobody else writes to the file while it is moved aside.
        if (::rename(name.constData(), QFile::encodeName(previousPath).constData()) == 0) {
            if (!openLocked(name, patienceMs, &file))
                return;
        }
    }
    const QByteArray text = line();
    // A line the disk has no room for is lost; the program goes on.
    platform::writeAll(file.get(), text.constData(), text.size());
}

} // namespace launcher
