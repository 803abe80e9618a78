/*
 * Sets up the process for fuzz targets, which run many inputs in it. The application object and
 * the scratch folder are made on first use and shared by later calls. A broken invariant or a
 * fatal Qt message ends the process with its text on stderr.
 */
#include "fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

void discardMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void initApplication(int *argc, char ***argv)
{
    static QCoreApplication *application = nullptr;
    if (application)
        return;
    // Keeps a reference to argc, so the caller's variable must outlive it.
    application = new QCoreApplication(*argc, *argv);
    qInstallMessageHandler(discardMessage);
}

QString scratchFolder()
{
    static QTemporaryDir *dir = new QTemporaryDir(QDir::tempPath() + "/skiff-fuzz-XXXXXX");
    // Deletes the folder when static objects are destroyed at exit; std::abort() skips that, so a
    // failed check leaves its files behind.
    static const struct Cleanup {
        ~Cleanup() { delete dir; }
    } cleanup;
    return dir->path();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path, bool *exists)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // Tells whether the file could be opened, so an unreadable one counts as missing.
    if (exists)
        *exists = opened;
    return opened ? file.readAll() : QByteArray();
}

void fail(const char *invariant, const QString &detail)
{
    // Control characters shown as escapes, so that a zero byte does not cut the detail short.
    QString shown;
    for (const QChar c : detail)
        shown += (c.unicode() < 0x20 && c != '\n') ? QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0')) : QString(c);
    std::fprintf(stderr, "invariant broken: %s\n%s\n", invariant, qPrintable(shown));
    std::abort();
}

} // namespace fuzz
