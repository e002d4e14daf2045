// Reading and splitting the installer property "CustomActionData".
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>
#include <vector>

// The property's value, or the empty text when it cannot be read whole.
std::wstring GetMsiProperty(MSIHANDLE hInstall, const wchar_t *name);

// Seven fields when field 0 reads as the version 1, otherwise field 0 alone.
std::vector<std::wstring> SplitCustomActionData(const std::wstring &data);
