#include "tests/registry/RegistryTestSupport.h"

#include <sddl.h>

#include <cstdio>

namespace regtest {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string result;
    for (int byte : bytes) result.push_back(static_cast<char>(byte));
    return result;
}

std::string Hex(const std::string &bytes) {
    std::string text;
    char part[4];
    for (unsigned char byte : bytes) {
        snprintf(part, sizeof(part), "%02x ", byte);
        text += part;
    }
    return text;
}

std::string Raw(const std::wstring &path, const wchar_t *name, DWORD *type) {
    std::string bytes;
    if (!testreg::ReadRaw(path, name, &bytes, type)) return "<missing>";
    return bytes;
}

// Probes every handle value below 0x4000 (Wine hands out the lowest free values, so a test
// process stays far below). The system-wide handle list is not used: Wine 8's server can crash
// while it walks the tables of processes that come and go.
int OpenHandleCount() {
    int count = 0;
    for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

bool IsOpenKey(HKEY key) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TestKey::TestKey(const std::wstring &path, DWORD options) {
    const LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options,
                                        KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (result != ERROR_SUCCESS) ADD_FAILURE() << "cannot create a test key: " << result;
}

TestKey::~TestKey() {
    if (key_ != nullptr) RegCloseKey(key_);
}

void CreateVolatileKey(const std::wstring &path) { TestKey key(path, REG_OPTION_VOLATILE); }

}  // namespace regtest
