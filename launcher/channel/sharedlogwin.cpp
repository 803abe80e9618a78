#include "launcher/channel/sharedlog.h"

#include <QDeadlineTimer>
#include <QThread>

#include <windows.h>

namespace launcher {

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Opened for appending only, so that every write lands at the end whoever else writes; a lock on
// a byte far beyond the end keeps the lines in the order of their times, as on Unix.
HANDLE openLocked(const QString &path, int patienceMs)
{
    const HANDLE file = CreateFileW(wide(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    const QDeadlineTimer patience(patienceMs);
    for (;;) {
        OVERLAPPED beyond = {};
        beyond.Offset = 0xFFFFFFF0u;
        beyond.OffsetHigh = 0x7FFFFFFFu;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond) || patience.hasExpired())
            break;
        QThread::usleep(200);
    }
    return file;
}

} // namespace

void appendSharedLine(const QString &path, const QString &previousPath, qint64 bound, int patienceMs,
                      const std::function<QByteArray()> &line)
{
    HANDLE file = openLocked(path, patienceMs);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(file, &size) && size.QuadPart >= bound
        && MoveFileExW(wide(path), wide(previousPath), MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(file);
        file = openLocked(path, patienceMs);
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    const QByteArray text = line();
    DWORD written = 0;
    WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr);
    // Closing the handle ends the lock.
    CloseHandle(file);
}

} // namespace launcher
