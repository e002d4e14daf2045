/*
 * Switches a registry key between read-only and full access by replacing its access list. Windows
 * checks access when a key is opened, so key_, opened with full access beforehand, can still
 * change the list later, while new opens that ask for writing are refused.
 */
#include "tests/support/ReadOnlyKey.h"

#include <sddl.h>

#include <gtest/gtest.h>

ReadOnlyKey::ReadOnlyKey(const std::wstring &path, bool readOnlyNow) {
    const LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (result != ERROR_SUCCESS) ADD_FAILURE() << "cannot create the read-only key: " << result;
    if (readOnlyNow) MakeReadOnly();
}

ReadOnlyKey::~ReadOnlyKey() {
    if (key_ == nullptr) return;
    // Must run while HKEY_CURRENT_USER still holds this key and before key_ is closed.
    SetAccessList(L"D:(A;;KA;;;WD)");
    RegCloseKey(key_);
}

// P blocks entries inherited from the parent key, which could otherwise grant writing again.
void ReadOnlyKey::MakeReadOnly() { SetAccessList(L"D:P(A;;KR;;;WD)"); }

void ReadOnlyKey::SetAccessList(const wchar_t *descriptor) {
    if (key_ == nullptr) return;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor, SDDL_REVISION_1, &security,
                                                              nullptr)) {
        ADD_FAILURE() << "cannot build an access list: " << GetLastError();
        return;
    }
    const LONG result = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, security);
    LocalFree(security);
    if (result != ERROR_SUCCESS) ADD_FAILURE() << "cannot set an access list: " << result;
}
