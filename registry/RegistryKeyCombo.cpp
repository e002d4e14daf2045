// Combo-box history lists kept in one wide string-list value.
#include "registry/RegistryKey.h"
#include "registry/StringListWalk.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace quorvant::registry {

namespace {

// The text of the current choice when it comes from the window text: 259 characters and a zero.
constexpr int kTextBuffer = 260;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The whole text of entry index, sized by CB_GETLBTEXTLEN; empty when the control refuses.
std::wstring EntryText(HWND comboBox, WPARAM index) {
    const LRESULT length = SendMessageW(comboBox, CB_GETLBTEXTLEN, index, 0);
    if (length < 0) return std::wstring();
    std::vector<wchar_t> buffer(std::max<size_t>(static_cast<size_t>(length) + 1, kTextBuffer), L'\0');
    const LRESULT copied =
        SendMessageW(comboBox, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
    if (copied < 0) return std::wstring();
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

// The edit text, cut to 259 characters, never between the two halves of a surrogate pair.
std::wstring WindowText(HWND comboBox) {
    wchar_t buffer[kTextBuffer] = {};
    int length = GetWindowTextW(comboBox, buffer, kTextBuffer);
    if (length < 0) length = 0;
    if (length > kTextBuffer - 1) length = kTextBuffer - 1;
    if (length == kTextBuffer - 1 && IsHighSurrogate(buffer[length - 1])) --length;
    return std::wstring(buffer, static_cast<size_t>(length));
}

// Moves the current text to the top of the list and selects it there.
void MoveCurrentTextToTop(HWND comboBox) {
    const LRESULT selected = SendMessageW(comboBox, CB_GETCURSEL, 0, 0);
    const std::wstring text =
        selected > 0 ? EntryText(comboBox, static_cast<WPARAM>(selected)) : WindowText(comboBox);
    if (text.empty()) return;
    const LRESULT found = SendMessageW(comboBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text.c_str()));
    if (found >= 0) SendMessageW(comboBox, CB_DELETESTRING, static_cast<WPARAM>(found), 0);
    const LRESULT inserted =
        SendMessageW(comboBox, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(comboBox, CB_SETCURSEL, static_cast<WPARAM>(inserted), 0);
}

}  // namespace

LONG RegistryKey::SaveComboHistory(HWND comboBox, BOOL addEditText, int maxItems, size_t maxBytes,
                                   const wchar_t *name) {
    if (addEditText) MoveCurrentTextToTop(comboBox);

    LRESULT count = SendMessageW(comboBox, CB_GETCOUNT, 0, 0);
    if (count < 0) count = 0;
    if (maxItems != 0 && count > maxItems) count = std::max(maxItems, 0);

    // Entries are taken from the top while each fits within maxBytes together with the final zero.
    std::vector<wchar_t> list;
    size_t total = 1;
    for (LRESULT index = 0; index < count; ++index) {
        const LRESULT length = SendMessageW(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0) break;
        if (maxBytes != 0 && 2 * (total + static_cast<size_t>(length) + 1) > maxBytes) break;
        // Read whole, so an entry is stored exactly as the control holds it at this moment.
        const std::wstring text = EntryText(comboBox, static_cast<WPARAM>(index));
        if (text.size() > static_cast<size_t>(length)) break;
        list.insert(list.end(), text.begin(), text.end());
        list.push_back(L'\0');
        total += text.size() + 1;
    }
    list.push_back(L'\0');

    return WriteValue(name, reinterpret_cast<const BYTE *>(list.data()),
                      static_cast<DWORD>(list.size() * sizeof(wchar_t)), REG_BINARY);
}

LONG RegistryKey::LoadComboHistory(HWND comboBox, const wchar_t *name) const {
    DWORD size = 0;
    LONG result = QueryValue(name, static_cast<wchar_t *>(nullptr), &size);
    if (result != ERROR_SUCCESS) return result;

    // Zero-filled, with at least one zero unit after the data, so every string read ends in it.
    std::vector<wchar_t> buffer((size + 1) / 2 + 1, L'\0');
    result = QueryValue(name, buffer.data(), &size);
    if (result != ERROR_SUCCESS) return result;

    // An odd last byte counts as a unit of its own; the zero fill ends its string.
    const size_t units = (static_cast<size_t>(size) + 1) / 2;
    string_list::WalkUntilEmpty(buffer.data(), units, [&](size_t start, size_t) {
        SendMessageW(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buffer.data() + start));
    });
    return ERROR_SUCCESS;
}

}  // namespace quorvant::registry
