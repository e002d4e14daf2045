// Shared helpers of the registry-key tests: slot inspection, handle counting, special keys.
#pragma once

#include "tests/support/ReadOnlyKey.h"

#include <windows.h>

#include <initializer_list>
#include <string>

#include "registry/RegistryKey.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::registry::RegistryKey;

namespace quorvant::registry {
struct RegistryKeyTestAccess {
    static HKEY Read(const RegistryKey &key) { return key.readKey; }
    static HKEY FallbackRead(const RegistryKey &key) { return key.fallbackReadKey; }
    static HKEY Write(const RegistryKey &key) { return key.writeKey; }
    static HKEY FallbackWrite(const RegistryKey &key) { return key.fallbackWriteKey; }
    static const wchar_t *SubKey(const RegistryKey &key) { return key.subKey; }
};
}  // namespace quorvant::registry

using quorvant::registry::RegistryKeyTestAccess;

namespace regtest {

using Slots = RegistryKeyTestAccess;

// Bytes given as numbers, and bytes shown as hexadecimal for failure messages.
std::string Bytes(std::initializer_list<int> bytes);
std::string Hex(const std::string &bytes);

// The raw bytes of a value under the (private) HKEY_CURRENT_USER, or "<missing>".
std::string Raw(const std::wstring &path, const wchar_t *name, DWORD *type = nullptr);

// Handles this process holds.
int OpenHandleCount();
// Whether a handle still refers to an open key.
bool IsOpenKey(HKEY key);

// A handle of the test's own on a key under HKEY_CURRENT_USER, created when missing.
class TestKey {
public:
    explicit TestKey(const std::wstring &path, DWORD options = REG_OPTION_NON_VOLATILE);
    ~TestKey();
    TestKey(const TestKey &) = delete;
    TestKey &operator=(const TestKey &) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Makes HKEY_CURRENT_USER\path a volatile key: creating a non-volatile key below it fails with
// ERROR_CHILD_MUST_BE_VOLATILE.
void CreateVolatileKey(const std::wstring &path);

}  // namespace regtest
