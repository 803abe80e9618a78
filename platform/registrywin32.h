#pragma once

// The direct registry write, on the Windows API alone (no Qt), so that it can be built and
// checked with a plain cross compiler.

#include <string>
#include <vector>

namespace platform::win32 {

enum class Hive { LocalMachine, CurrentUser };

// The registry view: the running process's own, or the 64-bit one whatever the build.
enum class View { Process, Native64 };

struct StringValue
{
    std::wstring name;
    std::wstring data;
};

// Sets each value as REG_SZ under subKey in the 64-bit view of the registry, whatever the
// build of the process; a missing key is created with its parents. Returns ERROR_SUCCESS,
// or the Windows error code of the first step that failed.
long setStrings64(Hive hive, const std::wstring &subKey, const std::vector<StringValue> &values);

// The data of a REG_SZ value, without its terminating zero; false when the key or the value is
// missing or holds no string. Opens the key for reading only, so nothing is created.
bool readString(Hive hive, View view, const std::wstring &subKey, const std::wstring &name, std::wstring &data);

// Deletes each value under subKey, then subKey itself when no value and no sub-key is left in
// it; its parents stay. A missing key or value counts as deleted. Returns ERROR_SUCCESS, or
// the Windows error code of the first step that failed (no administrator rights, say).
long removeValues(Hive hive, View view, const std::wstring &subKey, const std::vector<std::wstring> &names);

} // namespace platform::win32
