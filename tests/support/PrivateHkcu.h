// Gives a test a private, empty HKEY_CURRENT_USER for the whole process, deleted afterwards.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PrivateHkcu {
public:
    PrivateHkcu();
    ~PrivateHkcu();
    PrivateHkcu(const PrivateHkcu &) = delete;
    PrivateHkcu &operator=(const PrivateHkcu &) = delete;

    // The real path of the private key under the real HKEY_CURRENT_USER.
    const std::wstring &RealPath() const { return path_; }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

class PrivateHkcuTest : public testing::Test {
protected:
    PrivateHkcu hkcu_;
};

// Small registry helpers for tests, all on the (overridden) HKEY_CURRENT_USER. The writers give
// their failure to the caller, whose ASSERT_TRUE stops the test: ASSERT_TRUE(testreg::CreateKey(p)).
namespace testreg {
bool KeyExists(const std::wstring &path);
bool ValueExists(const std::wstring &path, const wchar_t *name);
// The raw bytes and type of a value; false when missing.
bool ReadRaw(const std::wstring &path, const wchar_t *name, std::string *bytes, DWORD *type = nullptr);
std::wstring ReadString(const std::wstring &path, const wchar_t *name);
DWORD ReadDword(const std::wstring &path, const wchar_t *name, DWORD fallback = 0xFFFFFFFF);
testing::AssertionResult WriteRaw(const std::wstring &path, const wchar_t *name, DWORD type,
                                  const void *data, DWORD size);
testing::AssertionResult WriteString(const std::wstring &path, const wchar_t *name, const std::wstring &value);
testing::AssertionResult WriteDword(const std::wstring &path, const wchar_t *name, DWORD value);
testing::AssertionResult CreateKey(const std::wstring &path);
std::vector<std::wstring> SubKeys(const std::wstring &path);
std::vector<std::wstring> ValueNames(const std::wstring &path);
}  // namespace testreg
