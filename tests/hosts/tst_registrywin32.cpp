// The direct registry write, built with mingw-w64 and run under Wine: exact REG_SZ values in
// the 64-bit view only, the key created with its parents, and a second write equal to the first;
// and its removal: our values and then our emptied key go, everything beside them stays.

#include "platform/registrywin32.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Failures are counted instead of ending the run, so one run reports them all; main turns the
// count into the exit code.
int failures = 0;

// A plain function and not a macro that could be compiled out: many callers do their registry
// write or removal inside the condition, and those calls must run.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

const wchar_t Key[] = L"SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\5c1e9a47-0b2d-4f63-8e7a-d29b41c08f36";
// Everything the checks write lies below this key, so deleting its tree clears both the tested key
// and the other plug-in's.
const wchar_t Parent[] = L"SOFTWARE\\McNeel";

// The defaults stand for a value that was not found. The size is in bytes, as the registry reports
// it.
struct Stored
{
    bool found = false;
    DWORD type = 0;
    DWORD size = 0;
    std::wstring data;
};

// Reads through the Windows API directly, so that a mistake in the module's own reading cannot
// hide one in its writing. The view flag selects the 64-bit or the 32-bit side of the registry.
Stored read(HKEY root, REGSAM view, const wchar_t *name)
{
    Stored stored;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, Key, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return stored;
    // Zero-filled, so the text ends properly even if the value was stored without its terminating
    // zero. A value larger than the buffer makes the query fail and counts as not found.
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key, name, nullptr, &stored.type, reinterpret_cast<BYTE *>(buffer), &size) == ERROR_SUCCESS) {
        stored.found = true;
        stored.size = size;
        stored.data = buffer;
    }
    RegCloseKey(key);
    return stored;
}

// Gives 0 for a missing key as well as for an empty one; keyExists tells the two apart.
DWORD valueCount(HKEY root, REGSAM view)
{
    HKEY key = nullptr;
    DWORD values = 0;
    if (RegOpenKeyExW(root, Key, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

void checkWritten(const std::wstring &fileName)
{
    const Stored name = read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"Name");
    check(name.found && name.type == REG_SZ, "Name is a REG_SZ in the 64-bit view");
    check(name.data == L"Tolvan", "Name holds Tolvan");
    // Six letters and the terminating zero make seven wide characters, 14 bytes on Windows. The
    // text comparison above cannot notice a missing zero, but the size can.
    check(name.size == sizeof(L"Tolvan"), "Name's size counts the terminating zero");
    const Stored file = read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"FileName");
    check(file.found && file.type == REG_SZ, "FileName is a REG_SZ in the 64-bit view");
    check(file.data == fileName, "FileName holds the plug-in file");
    check(file.size == (fileName.size() + 1) * sizeof(wchar_t), "FileName's size counts the terminating zero");
    check(valueCount(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY) == 2, "the key holds exactly two values");
    // Windows redirects 32-bit access below SOFTWARE to a separate place, so a write without the
    // 64-bit flag could land there unnoticed.
    check(!read(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, L"Name").found, "the 32-bit view does not see the values");
}

bool keyExists(HKEY root, REGSAM view, const wchar_t *subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

const wchar_t PluginsKey[] = L"SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins";
const wchar_t OtherKey[] = L"SOFTWARE\\McNeel\\Rhinoceros\\5.0x64\\Plug-ins\\other-plugin";

// Expects the key to hold Name and the given FileName from the earlier writes. The steps build on
// each other: LoadMode, added first, survives the first removal and is still there for the second,
// so their order matters.
void checkRemoval(const std::wstring &fileName)
{
    using namespace platform::win32;
    const std::vector<StringValue> values = {{L"Name", L"Tolvan"}, {L"FileName", fileName}};
    const std::vector<std::wstring> names = {L"Name", L"FileName"};
    check(setStrings64(Hive::LocalMachine, OtherKey, {{L"Name", L"Other"}}) == ERROR_SUCCESS, "another plug-in's key");

    std::wstring data;
    check(readString(Hive::LocalMachine, View::Native64, Key, L"FileName", data) && data == fileName,
          "readString gives the stored FileName");
    check(!readString(Hive::LocalMachine, View::Native64, Key, L"Missing", data), "a missing value reads as none");

    // A value that is not ours keeps our key; only our two values go.
    check(setStrings64(Hive::LocalMachine, Key, {{L"LoadMode", L"2"}}) == ERROR_SUCCESS, "a value beside ours");
    check(removeValues(Hive::LocalMachine, View::Native64, Key, names) == ERROR_SUCCESS, "removal with a value beside");
    check(!read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"Name").found, "Name is removed");
    check(!read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"FileName").found, "FileName is removed");
    check(read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"LoadMode").found, "the value beside ours stays");
    check(keyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, Key), "a key that still holds a value stays");

    // Without anything beside, the emptied key goes too; its parent and the other plug-in stay.
    check(setStrings64(Hive::LocalMachine, Key, values) == ERROR_SUCCESS, "registered again");
    // LoadMode is named as well because it is left over from the step before; with only our two
    // names the key would keep a value and stay.
    check(removeValues(Hive::LocalMachine, View::Native64, Key, {L"Name", L"FileName", L"LoadMode"}) == ERROR_SUCCESS,
          "removal of every value");
    check(!keyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, Key), "the emptied key is removed");
    check(keyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, PluginsKey), "the parent key stays");
    check(readString(Hive::LocalMachine, View::Native64, OtherKey, L"Name", data) && data == L"Other",
          "the other plug-in's value stays");
    // The key went in the step above, so this covers a repeated removal, which must succeed and,
    // as the next check shows, must not bring the key back by opening it.
    check(removeValues(Hive::LocalMachine, View::Native64, Key, names) == ERROR_SUCCESS, "a missing key is no failure");
    check(!keyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, Key), "removal creates no key");
}

} // namespace

int main()
{
    using platform::win32::Hive;
    using platform::win32::setStrings64;
    // The result is ignored, since in a new prefix there is nothing to delete.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Parent); // a clean start even in a reused prefix

    const std::wstring fileName = L"C:/Users/J\u00f6rg/AppData/Roaming/McNeel/Plug-ins/Tolvan/Tolvan.rhp";
    const std::vector<platform::win32::StringValue> values = {{L"Name", L"Tolvan"}, {L"FileName", fileName}};

    check(setStrings64(Hive::LocalMachine, Key, values) == ERROR_SUCCESS, "first write creates the key");
    checkWritten(fileName);
    // The same values again, over an existing key: the full set of checks has to pass unchanged.
    check(setStrings64(Hive::LocalMachine, Key, values) == ERROR_SUCCESS, "second write opens the key");
    checkWritten(fileName);

    const std::wstring moved = L"D:/Rhino/Plug-ins/Tolvan/Tolvan.rhp";
    // Passing one value leaves the other alone: Name is not in the list, and the count stays at
    // two.
    check(setStrings64(Hive::LocalMachine, Key, {{L"FileName", moved}}) == ERROR_SUCCESS, "rewrite of one value");
    check(read(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"FileName").data == moved, "the value is replaced");
    check(valueCount(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY) == 2, "a rewrite adds no value");

    // Takes the moved path, because that is what FileName holds after the rewrite.
    checkRemoval(moved);

    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Parent);
    // The first format has no placeholder, and printf ignores the extra argument.
    std::printf(failures == 0 ? "registry checks passed\n" : "%d registry checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
