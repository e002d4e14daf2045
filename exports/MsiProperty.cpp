#include "exports/MsiProperty.h"

namespace quorvant::exports {

namespace {

using MsiGetPropertyFunction = UINT(WINAPI *)(MSIHANDLE, LPCWSTR, LPWSTR, LPDWORD);

}  // namespace

// Windows Installer is mapped only while a property is read, from the system folder: an
// application that loads the DLL for its other exports never loads msi.dll and what msi.dll
// pulls in (the shell, which sets up keys under HKEY_CURRENT_USER). Inside a custom action it is
// loaded already.
std::wstring GetMsiProperty(MSIHANDLE hInstall, const wchar_t *name) {
    HMODULE msi = LoadLibraryExW(L"msi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (msi == nullptr) return std::wstring();
    auto getProperty = reinterpret_cast<MsiGetPropertyFunction>(
        reinterpret_cast<void *>(GetProcAddress(msi, "MsiGetPropertyW")));

    constexpr DWORD kCapacity = 256;  // 255 characters and the terminating zero
    wchar_t buffer[kCapacity] = {};
    DWORD size = kCapacity;
    std::wstring value;
    if (getProperty != nullptr && getProperty(hInstall, name, buffer, &size) == ERROR_SUCCESS) {
        buffer[kCapacity - 1] = L'\0';
        value = buffer;
    }
    FreeLibrary(msi);
    return value;
}

}  // namespace quorvant::exports
