/*
 * Opens, creates, copies and seeds keys under HKEY_CURRENT_USER so that tests can compare a whole
 * tree before and after an operation. Opened and created keys come back in an owning pointer, null
 * on failure, which closes them. Snapshots and exact writes work by path and need no handle from
 * the caller.
 */
#include "tests/registry_periphery/RegistryTestKeys.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include "tests/support/PrivateHkcu.h"

namespace periphery {

KeyHandle OpenKey(const std::wstring &path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return KeyHandle(key);
}

KeyHandle CreateKey(const std::wstring &path, DWORD options) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Not fatal: the caller still gets a null handle and must check it.
    EXPECT_EQ(result, ERROR_SUCCESS) << "creating " << std::string(path.begin(), path.end());
    return KeyHandle(result == ERROR_SUCCESS ? key : nullptr);
}

Tree Snapshot(const std::wstring &path) {
    Tree tree;
    for (const std::wstring &name : testreg::ValueNames(path)) {
        Value value{};
        EXPECT_TRUE(testreg::ReadRaw(path, name.c_str(), &value.bytes, &value.type));
        tree.values[name] = value;
    }
    for (const std::wstring &name : testreg::SubKeys(path)) tree.keys[name] = Snapshot(path + L"\\" + name);
    return tree;
}

void WriteExact(const std::wstring &path, const wchar_t *name, DWORD type, const std::string &bytes) {
    // The size passed below leaves these two bytes out; they only keep the memory after the data
    // from being zero.
    std::string padded = bytes + "\xFF\xFF";
    ASSERT_TRUE(testreg::WriteRaw(path, name, type, padded.data(), static_cast<DWORD>(bytes.size())));
    std::string stored;
    DWORD storedType = 0;
    ASSERT_TRUE(testreg::ReadRaw(path, name, &stored, &storedType));
    ASSERT_EQ(stored, bytes);
    ASSERT_EQ(storedType, type);
}

}  // namespace periphery
