#include "platform/registrywin32.h"

#include <windows.h>

namespace platform::win32 {

long setStrings64(Hive hive, const std::wstring &subKey, const std::vector<StringValue> &values)
{
    HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const REGSAM access = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    HKEY key = nullptr;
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
        const LONG set = RegSetValueExW(key, value.name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE *>(value.data.c_str()), size);
        if (set != ERROR_SUCCESS && firstError == ERROR_SUCCESS)
            firstError = set;
    }
    RegCloseKey(key);
    return firstError;
}

} // namespace platform::win32
