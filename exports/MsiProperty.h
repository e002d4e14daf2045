// Reading one property of a Windows Installer session.
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

namespace quorvant::exports {

// The property's value, or the empty text when it cannot be read or is longer than 255 characters.
// A property that is not set reads as empty too.
std::wstring GetMsiProperty(MSIHANDLE hInstall, const wchar_t *name);

}  // namespace quorvant::exports
