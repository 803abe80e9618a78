/*
 * Implements the file, log and locking helpers that the tests share. The log capture works through
 * a message handler and two variables of this file, while ImmutableFiles calls the chattr program
 * and remembers the paths it locked.
 */
#include "tests/support/fixtures.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

namespace {

// Shared by the whole process, because a message handler is a plain function. Only one LogCapture
// may live at a time: a second would store captureMessage as its own previous handler.
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug messages are kept and not passed on; warnings and worse still reach the previous
    // handler.
    if (type == QtDebugMsg)
        capturedLines.append(message);
    else if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    capturedLines.clear();
    previousHandler = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
}

QStringList LogCapture::lines() const
{
    return capturedLines;
}

void LogCapture::clear()
{
    capturedLines.clear();
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString debugQuoted(const QString &text)
{
    QString quoted;
    // The temporary QDebug ends with this statement, so the text is complete before it is
    // returned.
    QDebug(&quoted).nospace() << text;
    return quoted;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so existence needs its own check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QStringList textLines(const QString &path)
{
    QString text = QString::fromUtf8(readBytes(path));
    // One line feed is removed: "a\n\n" gives "a" and an empty line.
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

namespace {

bool setImmutable(const QString &path, bool on)
{
    QProcess chattr;
    chattr.start("chattr", {on ? "+i" : "-i", path});
    return chattr.waitForFinished() && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
}

} // namespace

const char immutableUnavailable[] =
    "chattr +i does not work here, so no file can be made unchangeable for root";

ImmutableFiles::~ImmutableFiles()
{
    if (!release())
        qWarning("could not release %s", qPrintable(m_paths.join(", ")));
}

bool ImmutableFiles::add(const QString &path)
{
    if (!setImmutable(path, true))
        return false;
    // Recorded after the lock succeeded, so release() never touches a file that was not locked
    // here.
    m_paths.append(path);
    return true;
}

bool ImmutableFiles::release()
{
    QStringList stuck;
    for (const QString &path : qAsConst(m_paths)) {
        if (!setImmutable(path, false))
            stuck.append(path);
    }
    // Paths still locked stay listed, so the destructor tries them again; after a full release it
    // has nothing to do.
    m_paths = stuck;
    return stuck.isEmpty();
}
