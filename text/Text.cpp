/*
 * Converts text with the Windows code page functions, in two calls each: one to measure, one to
 * fill. Narrow text reaches UTF-8 by way of UTF-16, and a conversion that fails to measure yields
 * an empty string.
 */
#include "text/Text.h"

#include <cstring>

namespace quorvant::text {
namespace {

std::string WideToMultiByte(UINT codePage, DWORD flags, std::wstring_view wide) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (wide.empty()) return {};
    const int units = static_cast<int>(wide.size());
    int bytes = WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;  // code pages such as UTF-8 refuse the no-best-fit flag
        bytes = WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    }
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), units, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::wstring MultiByteToWide(UINT codePage, std::string_view narrow) {
    if (narrow.empty()) return {};
    const int bytes = static_cast<int>(narrow.size());
    const int units = MultiByteToWideChar(codePage, 0, narrow.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, narrow.data(), bytes, wide.data(), units);
    return wide;
}

}  // namespace

std::string ToNarrow(std::wstring_view wide) {
    // Without this flag, a character the code page lacks could turn into a lookalike instead of
    // the default character.
    return WideToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, wide);
}

std::wstring ToWide(std::string_view narrow) { return MultiByteToWide(CP_THREAD_ACP, narrow); }

std::string NarrowToUtf8(std::string_view narrow) {
    // In code page 1252, byte E9 becomes U+00E9 and then C3 A9.
    return WideToMultiByte(CP_UTF8, 0, ToWide(narrow));
}

std::wstring WideFromData(const BYTE *data, DWORD size) {
    std::wstring text;
    if (data == nullptr) return text;
    // Rounds down: 7 bytes give 3 units, and the odd byte is never read.
    const DWORD units = size / sizeof(wchar_t);
    text.reserve(units);
    for (DWORD i = 0; i < units; ++i) {
        wchar_t unit;
        // Copied bytewise because data need not be aligned for wchar_t.
        memcpy(&unit, data + i * sizeof(wchar_t), sizeof(unit));
        if (unit == L'\0') break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace quorvant::text
