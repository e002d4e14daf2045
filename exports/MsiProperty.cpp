#include "exports/MsiProperty.h"

#include <msiquery.h>

std::wstring GetMsiProperty(MSIHANDLE hInstall, const wchar_t *name) {
    constexpr DWORD kCapacity = 256;  // 255 characters and the terminating zero
    wchar_t buffer[kCapacity] = {};
    DWORD size = kCapacity;
    if (MsiGetPropertyW(hInstall, name, buffer, &size) != ERROR_SUCCESS) return std::wstring();
    buffer[kCapacity - 1] = L'\0';
    return std::wstring(buffer);
}
