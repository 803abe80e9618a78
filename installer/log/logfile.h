#pragma once

#include <QFile>

class QString;

// An append-only UTF-8 text file written one complete line per write: nothing is held back in
// the process, so a line is in the kernel's hands when appendLine returns and a kill at any
// later moment cannot lose it. Not text mode: lines end with LF on every platform.
class LogFile
{
public:
    // Opens path for appending, creating it. False leaves the file closed.
    bool open(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    void close() { m_file.close(); }

    // Writes text and a line feed in one write. A file that is not open is not written to:
    // Qt would answer with a warning on standard error, and pluginsetup prints nothing.
    void appendLine(const QString &text);

private:
    QFile m_file;
};
