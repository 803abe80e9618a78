#pragma once

// Small helpers shared by the host integration tests.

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
bool writeBytes(const QString &path, const QByteArray &content);
// chattr +i / -i: the file cannot be replaced or changed, even by root.
bool setImmutable(const QString &path, bool on);
// Dates the file back one day, so that a rewrite shows in its modification time.
bool ageFile(const QString &path);
QString modificationStamp(const QString &path);
