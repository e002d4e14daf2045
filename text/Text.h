// Conversions between wide text (UTF-16) and narrow text in the calling thread's ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvant::text {

// A character that the code page lacks becomes the code page's default character.
std::string ToNarrow(std::wstring_view wide);
std::wstring ToWide(std::string_view narrow);

// Narrow text (ANSI code page) re-encoded as UTF-8.
std::string NarrowToUtf8(std::string_view narrow);

// Registry data taken as wide text: whole UTF-16 units, up to the first zero unit or the end.
std::wstring WideFromData(const BYTE *data, DWORD size);

}  // namespace quorvant::text
