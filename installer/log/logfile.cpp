#include "installer/log/logfile.h"

#include <QByteArray>
#include <QString>

#ifdef Q_OS_WIN
#include "platform/longpath.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

bool LogFile::open(const QString &path)
{
    close();
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(platform::fullNativePath(path).utf16()),
                                    FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_handle = file;
    return true;
}

bool LogFile::isOpen() const
{
    return m_handle != nullptr;
}

void LogFile::close()
{
    if (m_handle != nullptr)
        CloseHandle(HANDLE(m_handle));
    m_handle = nullptr;
}

void LogFile::appendLine(const QString &text)
{
    if (m_handle == nullptr)
        return;
    const QByteArray line = lineBytes(text);
    DWORD written = 0;
    WriteFile(HANDLE(m_handle), line.constData(), DWORD(line.size()), &written, nullptr); // a lost line is all a failure costs
}

#else

bool LogFile::open(const QString &path)
{
    m_file.close();
    // The log lies in the application folder, which its user may write: a link planted at its
    // name is never followed (an elevated run would append to whatever it names), and a FIFO or
    // device there is closed unwritten. The append mode (O_APPEND) puts each line at the end as
    // the file stands then.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // Unbuffered: each write reaches the system at once, in one call for the whole line.
    return m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

bool LogFile::isOpen() const
{
    return m_file.isOpen();
}

void LogFile::close()
{
    m_file.close();
}

void LogFile::appendLine(const QString &text)
{
    if (!m_file.isOpen())
        return;
    m_file.write(lineBytes(text)); // a lost line is all a failure costs
}

#endif
