/*
 * Locks a file through LockFileEx on the one handle that open stores, tryLock and unlock use and
 * the destructor closes. open must succeed before tryLock. Unix mode bits have no part here, so
 * the permissions argument is ignored.
 */
#include "platform/filelock.h"

#include "platform/longpath.h"
#include "platform/systemerror.h"

#include <windows.h>

namespace platform {

FileLock::~FileLock()
{
    // Closing the file ends the lock.
    if (m_handle != -1)
        CloseHandle(HANDLE(m_handle));
}

bool FileLock::open(const QString &path, int)
{
    // A link or junction planted at the name is opened as itself and refused, never followed.
    // A handle is never inherited by a program the holder starts.
    const QString native = fullNativePath(path);
    const auto name = reinterpret_cast<const wchar_t *>(native.utf16());
    // Sharing everything lets other processes open the same file while it is open here, so that a
    // competitor meets the lock in tryLock rather than a sharing violation in open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);
    DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
        file = CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
        // When no file is there, the access error of the first try stays, as it says why none
        // could be made.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
            error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        m_error = systemErrorText(int(error));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    m_handle = qintptr(file);
    return true;
}

FileLock::Attempt FileLock::tryLock()
{
    // The zeroed offset and the length of 1 lock the first byte only; unlock must name the same
    // range to free it.
    OVERLAPPED whole = {};
    if (LockFileEx(HANDLE(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
        return Attempt::Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return Attempt::Held;
    m_error = systemErrorText(int(error));
    return Attempt::Failed;
}

void FileLock::unlock()
{
    OVERLAPPED whole = {};
    if (m_handle != -1)
        UnlockFileEx(HANDLE(m_handle), 0, 1, 0, &whole);
}

} // namespace platform
