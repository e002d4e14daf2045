/*
 * Redirects HKEY_CURRENT_USER of the process to a fresh key while a PrivateHkcu object lives, and
 * offers helpers that read and write below that root. The constructor creates the key under the
 * real root and then installs the override; the destructor lifts the override before it deletes
 * the key. The testreg functions open a key by its path on each call and close it before
 * returning, so they keep no state and see whichever root is in force at that moment.
 */
#include "tests/support/PrivateHkcu.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {
// Keeps paths distinct when two objects are built within one tick: process 1200 at tick 5000 would
// get 1200-5000-0 and then 1200-5000-1.
std::atomic<int> counter{0};
}

PrivateHkcu::PrivateHkcu() {
    path_ = L"Software\\QuorvantTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (result != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create the private HKEY_CURRENT_USER: " << result;
        return;
    }
    // From here on, paths under HKEY_CURRENT_USER resolve inside key_ for every thread of the
    // process, so the key itself had to be created first.
    result = RegOverridePredefKey(HKEY_CURRENT_USER, key_);
    if (result != ERROR_SUCCESS) ADD_FAILURE() << "RegOverridePredefKey failed: " << result;
}

PrivateHkcu::~PrivateHkcu() {
    // The override must go first: path_ is relative to the real root, and with the override still
    // in force the delete below would look for it inside the private key and leave the tree
    // behind.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

namespace testreg {

bool KeyExists(const std::wstring &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Leaves both outputs untouched when it returns false; either may be null if the caller does not
// need it.
bool ReadRaw(const std::wstring &path, const wchar_t *name, std::string *bytes, DWORD *type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0, valueType = 0;
    // The first query passes no buffer and only learns the size; the second fills a buffer of that
    // size. String data keeps its stored terminator.
    LONG result = RegQueryValueExW(key, name, nullptr, &valueType, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        std::string data(size, '\0');
        result = RegQueryValueExW(key, name, nullptr, &valueType,
                                  reinterpret_cast<BYTE *>(data.data()), &size);
        data.resize(size);
        if (bytes != nullptr) *bytes = data;
        if (type != nullptr) *type = valueType;
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool ValueExists(const std::wstring &path, const wchar_t *name) {
    return ReadRaw(path, name, nullptr, nullptr);
}

std::wstring ReadString(const std::wstring &path, const wchar_t *name) {
    std::string bytes;
    if (!ReadRaw(path, name, &bytes)) return L"<missing>";
    // The type is not checked. "App" written by WriteString comes back as 8 bytes, so 4 units, and
    // the loop drops the terminator to leave 3; an odd last byte is ignored.
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

DWORD ReadDword(const std::wstring &path, const wchar_t *name, DWORD fallback) {
    std::string bytes;
    DWORD type = 0;
    // A missing value, another type or a wrong size all give the fallback, so a stored value equal
    // to the fallback cannot be told from a missing one.
    if (!ReadRaw(path, name, &bytes, &type) || type != REG_DWORD || bytes.size() != 4) return fallback;
    DWORD value = 0;
    memcpy(&value, bytes.data(), 4);
    return value;
}

namespace {

// Makes wide text fit for a narrow test message: units from 0x80 up become '?', so a surrogate
// pair shows as two.
std::string Printable(const std::wstring &text) {
    std::string narrow;
    for (wchar_t unit : text) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return narrow;
}

}  // namespace

// Also succeeds when the key already exists, and creates missing parent keys on the way.
testing::AssertionResult CreateKey(const std::wstring &path) {
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return testing::AssertionFailure() << "cannot create " << Printable(path) << ": " << result;
    RegCloseKey(key);
    return testing::AssertionSuccess();
}

testing::AssertionResult WriteRaw(const std::wstring &path, const wchar_t *name, DWORD type,
                                  const void *data, DWORD size) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return testing::AssertionFailure() << "cannot create " << Printable(path) << ": " << result;
    result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), size);
    // Closed before the result is looked at, so the handle is released on failure too.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return testing::AssertionFailure() << "cannot write " << Printable(path) << " value "
                                           << Printable(name != nullptr ? name : L"") << ": " << result;
    return testing::AssertionSuccess();
}

testing::AssertionResult WriteString(const std::wstring &path, const wchar_t *name, const std::wstring &value) {
    // The size is in bytes and counts the terminator: "App" gives (3 + 1) * 2 = 8.
    return WriteRaw(path, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * 2));
}

testing::AssertionResult WriteDword(const std::wstring &path, const wchar_t *name, DWORD value) {
    return WriteRaw(path, name, REG_DWORD, &value, sizeof(value));
}

std::vector<std::wstring> SubKeys(const std::wstring &path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    // Registry key names have at most 255 characters, so this buffer holds any of them with its
    // terminator.
    wchar_t name[512];
    for (DWORD i = 0; RegEnumKeyW(key, i, name, 512) == ERROR_SUCCESS; ++i) names.push_back(name);
    RegCloseKey(key);
    return names;
}

std::vector<std::wstring> ValueNames(const std::wstring &path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[16384];
    for (DWORD i = 0;; ++i) {
        // RegEnumValueW overwrites length with the length of the name it found, so it is set back
        // to the full buffer size on each pass; otherwise a longer name after a short one would
        // end the loop early.
        DWORD length = 16384;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

}  // namespace testreg
