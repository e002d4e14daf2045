// Handles, whole-tree snapshots and access-limited keys for the tree and combo-box tests.
#pragma once

#include "tests/support/ReadOnlyKey.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace periphery {

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A key under (the overridden) HKEY_CURRENT_USER; null when it cannot be had.
KeyHandle OpenKey(const std::wstring &path, REGSAM access = KEY_ALL_ACCESS);
KeyHandle CreateKey(const std::wstring &path, DWORD options = REG_OPTION_NON_VOLATILE);

struct Value {
    DWORD type;
    std::string bytes;
    bool operator==(const Value &other) const { return type == other.type && bytes == other.bytes; }
};

// Everything below a key: its values and, recursively, its subkeys.
struct Tree {
    std::map<std::wstring, Value> values;
    std::map<std::wstring, Tree> keys;
    bool operator==(const Tree &other) const { return values == other.values && keys == other.keys; }
};
Tree Snapshot(const std::wstring &path);

// Exact bytes, stored without the terminator that RegSetValueExW adds to string data when a zero
// unit follows it in memory. Fails fatally when they are not stored so: call it in
// ASSERT_NO_FATAL_FAILURE.
void WriteExact(const std::wstring &path, const wchar_t *name, DWORD type, const std::string &bytes);

}  // namespace periphery
