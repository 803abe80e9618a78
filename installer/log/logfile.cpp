#include "installer/log/logfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

// The bytes a UTF-8 QTextStream wrote with Qt::endl: the same conversion ('?' for a lone
// surrogate, no byte-order mark), then LF.
QByteArray lineBytes(const QString &text)
{
    QByteArray line = text.toUtf8();
    line.append('\n');
    return line;
}

} // namespace

#ifdef Q_OS_WIN

void LogFile::HandleCloser::operator()(void *handle) const
{
    CloseHandle(HANDLE(handle));
}

bool LogFile::open(const QString &path)
{
    close();
    // As on Linux: a symbolic link or junction planted at the log's name is opened as itself
    // and closed unwritten (an elevated run would append to whatever it names), as is anything
    // that is not a file on disk.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(platform::fullNativePath(path).utf16()),
                                    FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_handle.reset(file);
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        close();
        return false;
    }
    return true;
}

bool LogFile::isOpen() const
{
    return m_handle != nullptr;
}

void LogFile::close()
{
    m_handle.reset();
}

void LogFile::appendLine(const QString &text)
{
    if (m_handle == nullptr)
        return;
    const QByteArray line = lineBytes(text);
    DWORD written = 0;
    WriteFile(HANDLE(m_handle.get()), line.constData(), DWORD(line.size()), &written, nullptr); // a lost line is all a failure costs
}

#else

bool LogFile::open(const QString &path)
{
    close();
    // The log lies in the application folder, which its user may write: a link planted at its
    // name is never followed (an elevated run would append to whatever it names), and a FIFO or
    // device there is closed unwritten. The append mode (O_APPEND) puts each line at the end as
    // the file stands then.
    m_file.reset(::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!m_file.isValid())
        return false;
    struct stat status;
    if (::fstat(m_file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        close();
        return false;
    }
    return true;
}

bool LogFile::isOpen() const
{
    return m_file.isValid();
}

void LogFile::close()
{
    m_file.reset();
}

void LogFile::appendLine(const QString &text)
{
    if (!m_file.isValid())
        return;
    // Nothing held back: each line reaches the system at once, in one call for the whole line.
    const QByteArray line = lineBytes(text);
    platform::writeAll(m_file.get(), line.constData(), line.size()); // a lost line is all a failure costs
}

#endif
