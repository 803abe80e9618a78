#pragma once

// Small helpers shared by the tests: files, locks that hold even for root, captured log lines.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Collects the debug lines that the code under test writes while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    void clear();
};

// A text as the debug stream writes it: in double quotes, with escapes.
QString debugQuoted(const QString &text);
// The system's text for an error number, as the log gives it.
QString systemText(int error);

QByteArray readBytes(const QString &path);
// Creates missing parent folders; the content is a filler when it does not matter.
bool writeBytes(const QString &path, const QByteArray &content = "x");
// The file as UTF-8 lines without the last line feed; no lines for a missing or empty file.
QStringList textLines(const QString &path);
// Files (or folders) made unchangeable with chattr +i, so that even root cannot replace, change
// or remove them, until the end of the scope: a failed check that returns early leaves nothing
// locked behind. Only what was locked here is released.
class ImmutableFiles
{
public:
    ImmutableFiles() = default;
    ~ImmutableFiles();
    ImmutableFiles(const ImmutableFiles &) = delete;
    ImmutableFiles &operator=(const ImmutableFiles &) = delete;

    // False when chattr +i does not work here; skip with immutableUnavailable then.
    bool add(const QString &path);
    // chattr -i on everything locked here; false when something stays locked.
    bool release();

private:
    QStringList m_paths;
};

// Why a test skips when ImmutableFiles::add fails.
extern const char immutableUnavailable[];
