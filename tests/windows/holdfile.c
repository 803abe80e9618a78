/* Holds a file the way a running 3D application holds its plug-in files, for the tests under Wine.
 *
 *   holdfile share FILE READY [LOG MS]   open FILE without delete sharing (an editor, a scanner)
 *   holdfile load FILE READY [LOG MS]    load FILE as a binary image (a loaded plug-in)
 *   holdfile lock FILE READY [LOG MS]    hold an exclusive LockFileEx lock on FILE (a run of pluginsetup)
 *   holdfile reparse FILE                exit 0 when FILE, opened as itself, is a reparse point, 4 when
 *                                        not: whether this Wine shows a link planted there as a link
 *
 * Creates READY once FILE is held. Without LOG, holds until READY is deleted (two minutes at most).
 * With LOG, holds until LOG contains "copyFolder called", then MS milliseconds more: a hold that
 * passes while the installer is already at work, as a virus scanner's does.
 * Exit status: 0 after the hold, 2 when FILE cannot be held, 3 when READY cannot be made. */
#include <windows.h>
#include <string.h>

static int log_mentions_copy(const wchar_t *log)
{
    static char buffer[1 << 20];
    DWORD got = 0;
    HANDLE file = CreateFileW(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    ReadFile(file, buffer, sizeof buffer - 1, &got, NULL);
    CloseHandle(file);
    buffer[got] = 0;
    return strstr(buffer, "copyFolder called") != NULL;
}

static int is_reparse_point(const wchar_t *path)
{
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    BOOL known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!known)
        return 2;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 0 : 4;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"reparse") == 0)
        return is_reparse_point(argv[2]);
    if (argc != 4 && argc != 6)
        return 1;
    HANDLE held = INVALID_HANDLE_VALUE;
    HMODULE image = NULL;
    if (wcscmp(argv[1], L"share") == 0)
        held = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    else if (wcscmp(argv[1], L"load") == 0)
        image = LoadLibraryExW(argv[2], NULL, DONT_RESOLVE_DLL_REFERENCES);
    else if (wcscmp(argv[1], L"lock") == 0) {
        OVERLAPPED whole = {0};
        held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_ALWAYS, 0, NULL);
        if (held != INVALID_HANDLE_VALUE
            && !LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            return 2;
    } else
        return 1;
    if (held == INVALID_HANDLE_VALUE && image == NULL)
        return 2;

    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (ready == INVALID_HANDLE_VALUE)
        return 3;
    CloseHandle(ready);

    for (int waited = 0; waited < 120000; waited += 20) {
        if (argc == 6 ? log_mentions_copy(argv[4]) : GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(20);
    }
    if (argc == 6)
        Sleep(_wtoi(argv[5]));
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    if (image != NULL)
        FreeLibrary(image);
    return 0;
}
