#pragma once

// The direct registry write, on the Windows API alone (no Qt), so that it can be built and
// checked with a plain cross compiler.

#include <string>
#include <vector>

namespace platform::win32 {

enum class Hive { LocalMachine, CurrentUser };

struct StringValue
{
    std::wstring name;
    std::wstring data;
};

// Sets each value as REG_SZ under subKey in the 64-bit view of the registry, whatever the
// build of the process; a missing key is created with its parents. Returns ERROR_SUCCESS,
// or the Windows error code of the first step that failed.
long setStrings64(Hive hive, const std::wstring &subKey, const std::vector<StringValue> &values);

} // namespace platform::win32
