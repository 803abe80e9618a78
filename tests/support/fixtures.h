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

QByteArray readBytes(const QString &path);
// Creates missing parent folders; the content is a filler when it does not matter.
bool writeBytes(const QString &path, const QByteArray &content = "x");
// The file as UTF-8 lines without the last line feed; no lines for a missing or empty file.
QStringList textLines(const QString &path);
// chattr +i / -i: the file cannot be replaced or changed, even by root.
bool setImmutable(const QString &path, bool on);
