/*
 * Records the keys and values below HKEY_CURRENT_USER and lists how two such records differ. A
 * recursive walk fills a map from key path to values, and the comparison goes through both maps,
 * leaving out the subtrees that the caller allows to change. Each difference becomes one line of
 * readable text for a test's failure message.
 */
#include "tests/evidence/RegistrySnapshot.h"

#include <sddl.h>

#include <gtest/gtest.h>

namespace {

// An empty path opens the parent itself. A key that can't be opened is left out together with
// everything below it.
void Collect(HKEY parent, const std::wstring &path, RegistrySnapshot &snapshot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Indexing creates the entry even for a key without values, so its later removal is still
    // noticed.
    std::map<std::wstring, RegistryValue> &values = snapshot[path];
    // A value name has at most 16383 characters, plus the terminating null.
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG result = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        // The call has put the needed size in size. nameLength is both input and output, so it
        // must be reset before the same index is read again.
        if (result == ERROR_MORE_DATA) {
            data.resize(size);
            nameLength = static_cast<DWORD>(name.size());
            result = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        }
        if (result != ERROR_SUCCESS) break;
        values[std::wstring(name.data(), nameLength)] =
            RegistryValue{type, std::string(reinterpret_cast<const char *>(data.data()), size)};
    }
    // Child names are gathered first and the key closed before descending, so the walk holds one
    // key open at a time, however deep the tree.
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        children.emplace_back(name.data(), nameLength);
    }
    RegCloseKey(key);
    for (const std::wstring &child : children)
        Collect(parent, path.empty() ? child : path + L"\\" + child, snapshot);
}

// For messages only: characters outside ASCII become question marks, and text over 120 characters
// is cut.
std::string Narrow(const std::wstring &text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow.size() > 120 ? narrow.substr(0, 120) + "..." : narrow;
}

// Matches a root and its subkeys, ignoring case. With the root Software\Acme, Software\ACME\Info
// is exempt, but Software\AcmeTwo is not: its first 13 characters match, yet a T follows instead
// of a backslash.
bool Exempt(const std::wstring &path, const std::vector<std::wstring> &mayChange) {
    for (const std::wstring &root : mayChange) {
        if (path.size() < root.size()) continue;
        if (CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(),
                                 static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
            continue;
        if (path.size() == root.size() || path[root.size()] == L'\\') return true;
    }
    return false;
}

}  // namespace

RegistrySnapshot TakeRegistrySnapshot() {
    RegistrySnapshot snapshot;
    Collect(HKEY_CURRENT_USER, L"", snapshot);
    return snapshot;
}

// A removed or added key gives one line without its values, though each of its subkeys gives its
// own.
std::vector<std::string> RegistryChanges(const RegistrySnapshot &before, const RegistrySnapshot &after,
                                         const std::vector<std::wstring> &mayChange) {
    std::vector<std::string> changes;
    for (const auto &[path, values] : before) {
        if (Exempt(path, mayChange)) continue;
        auto now = after.find(path);
        if (now == after.end()) {
            changes.push_back("key removed: " + Narrow(path));
            continue;
        }
        for (const auto &[name, value] : values) {
            auto other = now->second.find(name);
            if (other == now->second.end())
                changes.push_back("value removed: " + Narrow(path) + " : " + Narrow(name));
            else if (!(other->second == value))
                changes.push_back("value changed: " + Narrow(path) + " : " + Narrow(name));
        }
        // Names present on both sides were compared above, so only new ones are left.
        for (const auto &[name, value] : now->second)
            if (values.count(name) == 0)
                changes.push_back("value added: " + Narrow(path) + " : " + Narrow(name));
    }
    for (const auto &[path, values] : after)
        if (!Exempt(path, mayChange) && before.count(path) == 0)
            changes.push_back("key added: " + Narrow(path));
    return changes;
}


