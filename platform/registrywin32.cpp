/*
 * Writes, reads and deletes REG_SZ values directly through the registry API. Each function opens
 * the key itself and closes it again, so no handle outlives a call. The two that change something
 * carry on past a value that fails and report the first error, so one bad value does not keep the
 * others from being handled.
 */
#include "platform/registrywin32.h"

#include <windows.h>

namespace platform::win32 {

namespace {

HKEY rootKey(Hive hive)
{
    return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The flag is added to the access rights on opening. With 0 the system chooses the view by the
// process: a 32-bit one on 64-bit Windows is redirected for keys such as
// HKEY_LOCAL_MACHINE\Software.
REGSAM viewFlag(View view)
{
    return view == View::Native64 ? KEY_WOW64_64KEY : 0;
}

} // namespace

long setStrings64(Hive hive, const std::wstring &subKey, const std::vector<StringValue> &values)
{
    HKEY root = rootKey(hive);
    const REGSAM access = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    HKEY key = nullptr;
    // Only a missing key is created; any other error ends the call below. Both calls take the same
    // access, so that the key is created in the view it was looked for in.
    LONG result = RegOpenKeyExW(root, subKey.c_str(), 0, access, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        result = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                 nullptr);
    if (result != ERROR_SUCCESS)
        return result; // without administrator rights below HKEY_LOCAL_MACHINE

    LONG firstError = ERROR_SUCCESS;
    for (const StringValue &value : values) {
        // REG_SZ data is UTF-16 and its size counts the terminating zero.
        const DWORD size = DWORD((value.data.size() + 1) * sizeof(wchar_t));
        // For the data abc the size is (3 + 1) * 2 = 8 bytes.
        const LONG set = RegSetValueExW(key, value.name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE *>(value.data.c_str()), size);
        if (set != ERROR_SUCCESS && firstError == ERROR_SUCCESS)
            firstError = set;
    }
    RegCloseKey(key);
    return firstError;
}

bool readString(Hive hive, View view, const std::wstring &subKey, const std::wstring &name, std::wstring &data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootKey(hive), subKey.c_str(), 0, KEY_QUERY_VALUE | viewFlag(view), &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only tells the type and the size in bytes.
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // 8 bytes give 8 / 2 + 1 = 5 characters. Should the value grow before the second query, that
    // query fails and the function returns false.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (result == ERROR_SUCCESS && type == REG_SZ)
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // The stored data need not end in a zero; the buffer holds one more in any case.
    data.assign(buffer.data(), size / sizeof(wchar_t));
    // Data stored with its zero, abc in 8 bytes, arrives as 4 characters and leaves as 3.
    while (!data.empty() && data.back() == L'\0')
        data.pop_back();
    return true;
}

long removeValues(Hive hive, View view, const std::wstring &subKey, const std::vector<std::wstring> &names)
{
    HKEY key = nullptr;
    // The right to set values is for the deletions, the right to query for the count after them.
    LONG result = RegOpenKeyExW(rootKey(hive), subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE | viewFlag(view),
                                &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return result;
    LONG firstError = ERROR_SUCCESS;
    for (const std::wstring &name : names) {
        const LONG deleted = RegDeleteValueW(key, name.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND && firstError == ERROR_SUCCESS)
            firstError = deleted;
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG counted = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    // Closed before the key is deleted, since a deleted key lingers until its last handle is
    // closed.
    RegCloseKey(key);
    // A key that still holds something (values the application itself keeps there) stays.
    if (counted != ERROR_SUCCESS || subKeys != 0 || values != 0)
        return firstError != ERROR_SUCCESS ? firstError : counted;
    // Deletes by name from the root, so the view has to be given again.
    const LONG keyDeleted = RegDeleteKeyExW(rootKey(hive), subKey.c_str(), viewFlag(view), 0);
    if (keyDeleted != ERROR_SUCCESS && keyDeleted != ERROR_FILE_NOT_FOUND && firstError == ERROR_SUCCESS)
        firstError = keyDeleted;
    return firstError;
}

} // namespace platform::win32
