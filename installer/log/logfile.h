#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <memory>
#else
#include "platform/filedescriptor.h"
#endif

class QString;

// An append-only UTF-8 text file written one complete line per write: nothing is held back in
// the process, so a line is in the kernel's hands when appendLine returns and a kill at any
// later moment cannot lose it. Not text mode: lines end with LF on every platform. Every write
// lands at the file's end, also beside another process appending to the same file (a run that
// gave up waiting for the one that holds its folder adds its line to that run's log).
class LogFile
{
public:
    LogFile() = default;
    ~LogFile() { close(); }
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens path for appending, creating it. A link at path is never followed, and only a
    // regular file is kept open. False leaves the file closed.
    bool open(const QString &path);
    bool isOpen() const;
    void close();

    // Writes text and a line feed in one write. A file that is not open is not written to:
    // Qt would answer with a warning on standard error, and pluginsetup prints nothing.
    void appendLine(const QString &text);

private:
#ifdef Q_OS_WIN
    // Opened for appending only: Windows then writes each block at the end as it stands, where
    // a handle with write access (QFile's) writes at its own position, over another's lines.
    struct HandleCloser
    {
        void operator()(void *handle) const;
    };
    std::unique_ptr<void, HandleCloser> m_handle;
#else
    platform::FileDescriptor m_file;
#endif
};
