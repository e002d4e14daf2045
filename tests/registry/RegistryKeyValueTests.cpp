// RegistryKey: value queries, reads, writes and deletions on the primary and fallback pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/registry/RegistryTestSupport.h"

using regtest::Bytes;
using regtest::Hex;
using regtest::Raw;
using regtest::Slots;

namespace {

// Null stands for a value that is not stored, whereas "" in the tables stands for a stored value
// of zero bytes; Store tells the two apart by the pointer.
const char *const kMissing = nullptr;

// The length counts UTF-16 units, and a terminator is part of the result only if it is counted:
// Wide(L"ab", 3) gives 6 bytes, the last two zero.
std::string Wide(const wchar_t *text, size_t units) {
    return std::string(reinterpret_cast<const char *>(text), units * 2);
}

// Two distinct keys, Primary\K and Fallback\K, as the primary and the fallback pair.
class RegistryKeyValues : public PrivateHkcuTest {
protected:
    // The members primary_ and fallback_ are built before SetUp runs and hold the parent keys; K
    // is created below each of them here.
    void SetUp() override {
        ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
        ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K"));
    }
    HKEY P() const { return primary_.get(); }
    HKEY F() const { return fallback_.get(); }
    // The arguments are primary read, primary write, fallback read and fallback write parent, then
    // the subkey name. Tests that leave out a single handle pass nullptr in its place.
    std::unique_ptr<RegistryKey> BothPairs() {
        return std::make_unique<RegistryKey>(P(), P(), F(), F(), L"K");
    }
    std::unique_ptr<RegistryKey> PrimaryOnly() {
        return std::make_unique<RegistryKey>(P(), P(), nullptr, nullptr, L"K");
    }
    // Nothing is stored for null bytes.
    static testing::AssertionResult Store(const wchar_t *path, const wchar_t *name, const char *bytes,
                                          size_t size, DWORD type = REG_BINARY) {
        // Success lets a row without a value pass ASSERT_TRUE. A value left by an earlier row is
        // not removed here, so a loop that reuses a name has to delete it itself.
        if (bytes == nullptr) return testing::AssertionSuccess();
        return testreg::WriteRaw(path, name, type, bytes, static_cast<DWORD>(size));
    }

    regtest::TestKey primary_{L"Primary"};
    regtest::TestKey fallback_{L"Fallback"};
};

// ---- QueryValue ----

struct QueryCase {
    const char *label;
    const char *primary;  // stored bytes, or kMissing
    const char *fallback;
    // False builds the key with null fallback handles, so the primary's own result comes back
    // unchanged.
    bool withFallback;
    bool withBuffer;
    // Passed in as the caller's size. It must not exceed the 16 bytes of the test's local buffer,
    // because the call is told that this much room exists.
    DWORD bufferSize;
    LONG result;
    // With ERROR_MORE_DATA this is the size needed by the key that answered last: 6 when the
    // fallback holds "uvwxyz", 8 when there is no fallback and the primary holds "12345678".
    DWORD size;  // 0xFFFFFFFF: not checked
    // Compared only after a successful call with a buffer; the other rows leave it empty.
    const char *data;
};

// The fallback is asked after any primary failure here, a missing value as well as a buffer that
// is too small. With 4 bytes of room, "12345678" fails in the primary, then "xyz" fits and the
// call succeeds with size 3. Without a buffer the incoming size does not matter: 3 still gives
// success and 8.
const QueryCase kQueryCases[] = {
    {"primary answers", "abcd", kMissing, true, true, 8, ERROR_SUCCESS, 4, "abcd"},
    {"fallback answers a missing value", kMissing, "wxyz", true, true, 8, ERROR_SUCCESS, 4, "wxyz"},
    {"both missing", kMissing, kMissing, true, true, 8, ERROR_FILE_NOT_FOUND, 0xFFFFFFFF, ""},
    // The fallback's own error replaces the primary's ERROR_MORE_DATA.
    {"fallback error replaces more data", "12345678", kMissing, true, true, 4, ERROR_FILE_NOT_FOUND,
     0xFFFFFFFF, ""},
    // The fallback is asked with the caller's buffer size, not the size the primary reported.
    {"fallback gets the caller's size", "12345678", "xyz", true, true, 4, ERROR_SUCCESS, 3, "xyz"},
    {"fallback too large as well", "12345678", "uvwxyz", true, true, 4, ERROR_MORE_DATA, 6, ""},
    {"too small without fallback", "12345678", kMissing, false, true, 4, ERROR_MORE_DATA, 8, ""},
    {"size query", "12345678", kMissing, false, false, 0, ERROR_SUCCESS, 8, ""},
    {"size query with a small size", "12345678", kMissing, false, false, 3, ERROR_SUCCESS, 8, ""},
    {"size query through fallback", kMissing, "12345", true, false, 0, ERROR_SUCCESS, 5, ""},
    {"size query of a missing value", kMissing, kMissing, true, false, 0, ERROR_FILE_NOT_FOUND,
     0xFFFFFFFF, ""},
    {"empty value", "", kMissing, false, true, 8, ERROR_SUCCESS, 0, ""},
};

TEST_F(RegistryKeyValues, QueryValueRules) {
    for (const QueryCase &c : kQueryCases) {
        SCOPED_TRACE(c.label);
        // strlen must not see a null pointer, hence the test before it. It leaves out the
        // terminator, so "abcd" is stored as 4 bytes and "" as a value of zero bytes.
        ASSERT_TRUE(Store(L"Primary\\K", L"v", c.primary, c.primary ? strlen(c.primary) : 0));
        ASSERT_TRUE(Store(L"Fallback\\K", L"v", c.fallback, c.fallback ? strlen(c.fallback) : 0));
        auto key = c.withFallback ? BothPairs() : PrimaryOnly();

        char buffer[16];
        // A known fill pattern lets the loop below notice a write past the size the caller gave.
        memset(buffer, 0xEE, sizeof(buffer));
        // The call overwrites size with the stored or needed length, so each row starts again from
        // its own value.
        DWORD size = c.bufferSize;
        DWORD type = 0;
        const LONG result = key->QueryValue(L"v", &type, c.withBuffer ? reinterpret_cast<BYTE *>(buffer)
                                                                      : nullptr, &size);
        EXPECT_EQ(result, c.result);
        if (c.size != 0xFFFFFFFF) {
            EXPECT_EQ(size, c.size);
        }
        // After a failure the buffer's contents are not defined by the platform, so type and data
        // are compared on success alone. The string is built with its length because the stored
        // bytes have no terminator.
        if (result == ERROR_SUCCESS && c.withBuffer) {
            EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
            EXPECT_EQ(std::string(buffer, size), c.data);
        }
        // Starts at the first byte the call was not allowed to use. A row with room for 4 checks
        // bytes 4 to 15, and a size query without a size checks the whole buffer.
        for (size_t i = c.bufferSize; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], static_cast<char>(0xEE)) << "written beyond the buffer at " << i;

        // Both copies go before the next row, or a kMissing there would find the value of this
        // one. The results are ignored because either copy may not exist.
        RegDeleteKeyValueW(P(), L"K", L"v");
        RegDeleteKeyValueW(F(), L"K", L"v");
    }
}

// An empty primary read handle counts as a failed primary query: the fallback is asked next, and
// its "not found" hides the invalid handle. With no fallback either, the invalid handle error
// itself is returned.
TEST_F(RegistryKeyValues, QueryValueWithoutPrimaryReadHandleAnswersWithTheFallbacksError) {
    RegistryKey key(nullptr, P(), F(), F(), L"K");
    ASSERT_EQ(Slots::Read(key), nullptr);
    DWORD size = 0;
    EXPECT_EQ(key.QueryValue(L"v", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    RegistryKey noFallback(nullptr, P(), nullptr, nullptr, L"K");
    EXPECT_EQ(noFallback.QueryValue(L"v", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyValues, TypedQueryValueFillsTheCallersBuffer) {
    ASSERT_TRUE(testreg::WriteString(L"Primary\\K", L"s", L"hey"));
    auto key = PrimaryOnly();
    wchar_t text[8] = {};
    // Sizes are in bytes in the typed form too: 16 go in, and 8 come out for "hey", three
    // characters and a terminator of 2 bytes each.
    DWORD size = sizeof(text);
    EXPECT_EQ(key->QueryValue(L"s", text, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(text, L"hey");

    // A null name is the unnamed value.
    ASSERT_TRUE(testreg::WriteString(L"Primary\\K", nullptr, L"default"));
    // Needed because the previous call left 8 in size. L"default" with its terminator takes 16
    // bytes, exactly the whole array, so the old value would be too small.
    size = sizeof(text);
    EXPECT_EQ(key->QueryValue(nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"default");
}

// ---- narrow forms ----

// Makes the calling thread's ANSI code page UTF-8 for the test's duration (Wine's Hindi locale
// has no ANSI code page of its own), so some names need more than two bytes per character.
class Utf8ThreadLocale {
public:
    // The old locale is saved in the initializer, before the body replaces it.
    Utf8ThreadLocale() : previous_(GetThreadLocale()) { SetThreadLocale(MAKELCID(0x0439, SORT_DEFAULT)); }
    // Runs on an early return as well, so a test that skips or stops at an ASSERT does not leave
    // its locale to later tests on the thread.
    ~Utf8ThreadLocale() { SetThreadLocale(previous_); }
    // Setting the locale may not lead to UTF-8 on a given system. This resolves the thread's code
    // page to its real number, and the test skips if it is another one.
    static bool Active() {
        CPINFOEXW info = {};
        return GetCPInfoExW(CP_THREAD_ACP, 0, &info) && info.CodePage == CP_UTF8;
    }

private:
    LCID previous_;
};

TEST_F(RegistryKeyValues, NarrowFormsUseTheNarrowCalls) {
    auto key = BothPairs();
    // The platform stores narrow text as wide text and gives it back narrow.
    EXPECT_EQ(key->WriteStringA(L"s", "abc"), ERROR_SUCCESS);
    DWORD type = 0;
    // Four characters with the terminator, so 8 bytes are stored although 4 narrow bytes were
    // written.
    EXPECT_EQ(Raw(L"Primary\\K", L"s", &type), Wide(L"abc", 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    char text[8] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(key->QueryValueA(L"s", &type, reinterpret_cast<BYTE *>(text), &size), ERROR_SUCCESS);
    // The narrow query reports narrow bytes, 4 for "abc" and its zero, and not the 8 bytes stored.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(text, "abc");

    // Typed form, the fallback rule and the size query.
    ASSERT_TRUE(testreg::WriteString(L"Fallback\\K", L"f", L"fallback"));
    memset(text, 0, sizeof(text));
    // Too small on purpose: "fallback" needs 8 bytes and a zero, so the fallback reports
    // ERROR_MORE_DATA and 9.
    size = 4;
    EXPECT_EQ(key->QueryValueA(L"f", text, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 9u);
    // The cast gives the null buffer the character type of the three-argument form. Without a
    // buffer the call succeeds and reports the size.
    EXPECT_EQ(key->QueryValueA(L"f", static_cast<char *>(nullptr), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 9u);

    // A null name is the unnamed value.
    EXPECT_EQ(key->WriteValueA(nullptr, reinterpret_cast<const BYTE *>("d"), 2, REG_SZ), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadString(L"Primary\\K", nullptr), L"d");
    size = sizeof(text);
    EXPECT_EQ(key->QueryValueA(nullptr, text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "d");
}

TEST_F(RegistryKeyValues, NarrowNamesAreInTheThreadsAnsiCodePage) {
    // The expected strings hold for this code page only: there é is the single byte E9, and the
    // Cyrillic letter used below has no byte at all.
    if (GetACP() != 1252) GTEST_SKIP() << "expects code page 1252";
    auto key = PrimaryOnly();
    EXPECT_EQ(key->WriteStringA(L"caf\u00e9", "x"), ERROR_SUCCESS);
    // Reading back by the wide name shows that the narrow name was converted to the right
    // character and not merely to something the narrow query also finds.
    EXPECT_EQ(testreg::ReadString(L"Primary\\K", L"caf\u00e9"), L"x");
    char text[4] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(key->QueryValueA(L"caf\u00e9", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "x");

    // Narrow data is converted from the same code page.
    EXPECT_EQ(key->WriteStringA(L"t", "\xe9t\xe9"), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadString(L"Primary\\K", L"t"), L"\u00e9t\u00e9");

    // A character the code page lacks becomes its default character, as the platform converts.
    EXPECT_EQ(key->WriteStringA(L"\u0416", "y"), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadString(L"Primary\\K", L"?"), L"y");
    // The value exists under the converted name "?" alone; none was created under the wide name.
    EXPECT_FALSE(testreg::ValueExists(L"Primary\\K", L"\u0416"));
}

TEST_F(RegistryKeyValues, NarrowNameThatDoesNotFitFailsWithoutTouchingTheUnnamedValue) {
    // Has to come before the check and the calls below, since they all depend on the thread's code
    // page; its destructor restores the old locale at the end.
    Utf8ThreadLocale locale;
    if (!Utf8ThreadLocale::Active()) GTEST_SKIP() << "no thread locale with UTF-8 as ANSI code page";
    // Both keys hold an unnamed value as a trap. If a failed conversion left an empty name, a
    // write would replace the primary's value and delete the fallback's, and a query would return
    // "unnamed".
    ASSERT_TRUE(testreg::WriteString(L"Primary\\K", nullptr, L"unnamed"));
    ASSERT_TRUE(testreg::WriteString(L"Fallback\\K", nullptr, L"unnamed"));
    auto key = BothPairs();
    const wchar_t *name = L"\u20ac\u20ac";  // 6 bytes and a zero in UTF-8, 6 bytes of room

    EXPECT_EQ(key->WriteStringA(name, "x"), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(key->WriteValueA(name, reinterpret_cast<const BYTE *>("x"), 2, REG_SZ),
              ERROR_INSUFFICIENT_BUFFER);
    char text[16] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(key->QueryValueA(name, text, &size), ERROR_INSUFFICIENT_BUFFER);
    // Still empty, so the failed query did not return the unnamed value's text.
    EXPECT_STREQ(text, "");
    size = 0;
    EXPECT_EQ(key->QueryValueA(name, static_cast<char *>(nullptr), &size), ERROR_INSUFFICIENT_BUFFER);

    for (const wchar_t *path : {L"Primary\\K", L"Fallback\\K"}) {
        // One name, the empty one, means that no value was added under a cut or converted name and
        // that the unnamed value was not deleted.
        EXPECT_EQ(testreg::ValueNames(path), std::vector<std::wstring>{L""}) << path;
        EXPECT_EQ(testreg::ReadString(path, nullptr), L"unnamed") << path;
    }

    // A name whose UTF-8 form fits is converted and used.
    EXPECT_EQ(key->WriteStringA(L"\u20ac", "z"), ERROR_SUCCESS);
    // The unnamed value and the new one. A single euro sign needs 3 bytes and a zero.
    EXPECT_EQ(testreg::ValueNames(L"Primary\\K").size(), 2u);
}

// ---- ReadAlloc ----

TEST_F(RegistryKeyValues, ReadAllocHoldsExactlyTheStoredBytes) {
    struct Case {
        const char *label;
        DWORD type;
        const void *data;
        DWORD size;
    };
    // The character after "ab" is not zero, so the platform stores no terminator.
    const wchar_t text[] = L"abX";
    // Far larger than the other cases, so a read that handled only short values would show up
    // here.
    const std::string large(3000, '\x5a');
    const Case cases[] = {
        {"empty binary", REG_BINARY, "", 0},
        {"text with its terminator", REG_SZ, L"ab", 6},
        {"text without terminator", REG_SZ, text, 4},
        {"larger binary", REG_BINARY, large.data(), 3000},
    };
    auto key = PrimaryOnly();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string stored(static_cast<const char *>(c.data), c.size);
        ASSERT_TRUE(testreg::WriteRaw(L"Primary\\K", L"v", c.type, c.data, c.size));
        // Confirms the premise first: the platform may add a terminator to text, and then the
        // comparison below would be against the wrong bytes.
        ASSERT_EQ(Hex(Raw(L"Primary\\K", L"v")), Hex(stored));
        // Matches no case's size, so ReadAlloc has to set it, also to 0 for the empty value.
        DWORD size = 12345;
        // The caller owns the returned array and frees it with delete[], which the array form of
        // unique_ptr does.
        std::unique_ptr<BYTE[]> data(key->ReadAlloc(L"v", &size));
        // An empty value still gives a non-null pointer; null is kept for a value that cannot be
        // read.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Hex(std::string(reinterpret_cast<char *>(data.get()), size)), Hex(stored));

        // The size pointer may be left out.
        std::unique_ptr<BYTE[]> noSize(key->ReadAlloc(L"v"));
        EXPECT_NE(noSize, nullptr);
    }
}

TEST_F(RegistryKeyValues, ReadAllocOfAMissingValueIsNull) {
    auto key = BothPairs();
    DWORD size = 12345;
    EXPECT_EQ(key->ReadAlloc(L"missing", &size), nullptr);
    // A failed read sets the size to 0 and does not leave the caller's old number in place.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(key->ReadAlloc<wchar_t>(L"missing"), nullptr);
}

TEST_F(RegistryKeyValues, ReadAllocAsksTheFallbackAndReadsFromIt) {
    ASSERT_TRUE(testreg::WriteString(L"Fallback\\K", L"s", L"from fallback"));
    auto key = BothPairs();
    DWORD size = 0;
    std::unique_ptr<wchar_t[]> text(key->ReadAlloc<wchar_t>(L"s", &size));
    ASSERT_NE(text, nullptr);
    // In bytes: 13 characters and a terminator, 14 times 2.
    EXPECT_EQ(size, 28u);
    EXPECT_STREQ(text.get(), L"from fallback");

    // The primary answers when it holds the value.
    ASSERT_TRUE(testreg::WriteString(L"Primary\\K", L"s", L"primary"));
    text.reset(key->ReadAlloc<wchar_t>(L"s", &size));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), L"primary");

    // Only the fallback read handle is set, so this read cannot depend on a primary handle.
    RegistryKey noRead(nullptr, nullptr, F(), nullptr, L"K");
    text.reset(noRead.ReadAlloc<wchar_t>(L"s"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), L"from fallback");
}

// ---- ReadDword and ReadQword ----

TEST_F(RegistryKeyValues, FixedSizeReadsTakeAnyShortEnoughValueAsItsBytes) {
    struct Case {
        const char *label;
        DWORD type;
        // A marker string is needed because an empty one already means a stored value of zero
        // bytes.
        std::string stored;  // "<missing>" for none
        DWORD dword;
        ULONGLONG qword;
    };
    // Both defaults differ from the results expected of stored values, so a default returned by
    // mistake is visible.
    const DWORD kDwordDefault = 0xDEFA0017;
    const ULONGLONG kQwordDefault = 0xDEFA0017DEFA0017ull;
    // The stored type plays no part, only the length does. Wide(L"ab", 3) is 61 00 62 00 00 00:
    // too long for a DWORD, which gives the default, but read as a little-endian QWORD it is
    // 0x620061. Shorter values are filled up with zeros, so an empty one reads as 0 and not as the
    // default.
    const Case cases[] = {
        {"missing", REG_NONE, "<missing>", kDwordDefault, kQwordDefault},
        {"dword", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12}), 0x12345678, 0x12345678},
        {"text of 6 bytes", REG_SZ, Wide(L"ab", 3), kDwordDefault, 0x620061ull},
        {"4-byte binary", REG_BINARY, Bytes({1, 2, 3, 4}), 0x04030201, 0x04030201},
        {"2-byte binary, rest zero", REG_BINARY, Bytes({0xAA, 0xBB}), 0xBBAA, 0xBBAA},
        {"empty binary", REG_BINARY, "", 0, 0},
        {"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), kDwordDefault, 0x0807060504030201ull},
        {"9 bytes", REG_BINARY, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), kDwordDefault, kQwordDefault},
    };
    auto key = PrimaryOnly();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the previous row's value, which matters for a row marked as missing; the result
        // is ignored because there may be nothing to delete.
        RegDeleteKeyValueW(P(), L"K", L"v");
        if (c.stored != "<missing>")
            ASSERT_TRUE(testreg::WriteRaw(L"Primary\\K", L"v", c.type, c.stored.data(),
                                          static_cast<DWORD>(c.stored.size())));
        EXPECT_EQ(key->ReadDword(L"v", kDwordDefault), c.dword);
        EXPECT_EQ(key->ReadQword(L"v", kQwordDefault), c.qword);
    }
}

TEST_F(RegistryKeyValues, FixedSizeReadsFallBackAndKeepTheRestOfTheResultZero) {
    ASSERT_TRUE(
        testreg::WriteRaw(L"Primary\\K", L"v", REG_BINARY, "\xff\xff\xff\xff\xff\xff\xff\xff\xff", 9));
    // The primary's 9 bytes fit neither 4 nor 8, so both reads go on to these two bytes.
    ASSERT_TRUE(testreg::WriteRaw(L"Fallback\\K", L"v", REG_BINARY, "\x01\x02", 2));
    auto key = BothPairs();
    // Bytes 01 02 read as 0x0201. An FF left over from the failed primary read would show in the
    // upper bytes.
    EXPECT_EQ(key->ReadDword(L"v", 7), 0x0201u);
    EXPECT_EQ(key->ReadQword(L"v", 7), 0x0201u);
    // Missing in both keys, so the default is returned.
    EXPECT_EQ(key->ReadDword(L"none", 7), 7u);
}

// ---- writes ----

TEST_F(RegistryKeyValues, TypedWritesStoreTheseBytes) {
    struct Case {
        const char *label;
        std::function<LONG(RegistryKey &)> write;
        DWORD type;
        std::string bytes;
    };
    // Captured by reference in the lambdas below, so it has to outlive the table.
    const BYTE three[] = {1, 2, 3};
    // A null string is written like an empty one, as a terminator of 2 bytes. WriteValue does not
    // match the length to the type: REG_DWORD_BIG_ENDIAN is stored with 2 bytes. The narrow value
    // form converts text, but leaves REG_BINARY bytes as they are.
    const Case cases[] = {
        {"binary", [&](RegistryKey &k) { return k.WriteBinary(L"v", three, 3); }, REG_BINARY,
         Bytes({1, 2, 3})},
        {"empty binary", [&](RegistryKey &k) { return k.WriteBinary(L"v", three, 0); }, REG_BINARY, ""},
        {"dword", [](RegistryKey &k) { return k.WriteDword(L"v", 0x12345678); }, REG_DWORD,
         Bytes({0x78, 0x56, 0x34, 0x12})},
        {"qword", [](RegistryKey &k) { return k.WriteQword(L"v", 0x0102030405060708ull); }, REG_QWORD,
         Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {"string", [](RegistryKey &k) { return k.WriteString(L"v", L"ab"); }, REG_SZ, Wide(L"ab", 3)},
        {"empty string", [](RegistryKey &k) { return k.WriteString(L"v", L""); }, REG_SZ, Bytes({0, 0})},
        {"null string", [](RegistryKey &k) { return k.WriteString(L"v", nullptr); }, REG_SZ,
         Bytes({0, 0})},
        {"narrow string", [](RegistryKey &k) { return k.WriteStringA(L"v", "abc"); }, REG_SZ,
         Wide(L"abc", 4)},
        {"empty narrow string", [](RegistryKey &k) { return k.WriteStringA(L"v", ""); }, REG_SZ,
         Bytes({0, 0})},
        {"null narrow string", [](RegistryKey &k) { return k.WriteStringA(L"v", nullptr); }, REG_SZ,
         Bytes({0, 0})},
        {"value of any type",
         [&](RegistryKey &k) { return k.WriteValue(L"v", three, 2, REG_DWORD_BIG_ENDIAN); },
         REG_DWORD_BIG_ENDIAN, Bytes({1, 2})},
        {"narrow binary value", [&](RegistryKey &k) { return k.WriteValueA(L"v", three, 3, REG_BINARY); },
         REG_BINARY, Bytes({1, 2, 3})},
    };
    auto key = PrimaryOnly();
    // The value is not deleted between rows: each write replaces both the type and the data of the
    // one before, and both are checked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.write(*key), ERROR_SUCCESS);
        DWORD type = 0;
        EXPECT_EQ(Hex(Raw(L"Primary\\K", L"v", &type)), Hex(c.bytes));
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(RegistryKeyValues, WriteStringAPassesTheTextAndItsTerminatorToTheNarrowCall) {
    auto key = PrimaryOnly();
    ASSERT_EQ(key->WriteStringA(L"v", "abc"), ERROR_SUCCESS);
    char text[8];
    DWORD size = sizeof(text);
    EXPECT_EQ(key->QueryValueA(L"v", text, &size), ERROR_SUCCESS);
    // Compared by length, since a comparison that stops at the first zero could not tell whether
    // the terminator was stored and counted.
    EXPECT_EQ(std::string(text, size), std::string("abc", 4));
}

// Works is an open handle to an existing key, Fails an open handle whose key has been deleted, and
// Absent a null handle given to the constructor.
enum class WriteState { Works, Fails, Absent };

struct FallbackWriteCase {
    const char *label;
    WriteState primary;
    WriteState fallback;
    // Puts 99 in the fallback before the write, to show whether that copy is deleted, replaced by
    // 5 or kept.
    bool fallbackHeldValue;
    LONG result;
    bool inPrimary;
    bool inFallback;
    DWORD fallbackValue;  // when inFallback: 5 written, 99 kept
};

// A successful primary write deletes the fallback's copy, and the result stays success even if
// that key is gone. If the primary fails or is absent, the fallback is written and its result is
// returned. With no fallback write handle the primary's error stands, and with neither handle the
// result is ERROR_CANTWRITE and the old 99 stays.
const FallbackWriteCase kFallbackWriteCases[] = {
    {"primary written, fallback copy deleted", WriteState::Works, WriteState::Works, true,
     ERROR_SUCCESS, true, false, 0},
    {"primary written, fallback never held it", WriteState::Works, WriteState::Works, false,
     ERROR_SUCCESS, true, false, 0},
    {"primary written, fallback key gone", WriteState::Works, WriteState::Fails, false, ERROR_SUCCESS,
     true, false, 0},
    {"primary fails, fallback written", WriteState::Fails, WriteState::Works, false, ERROR_SUCCESS,
     false, true, 5},
    {"no primary, fallback written", WriteState::Absent, WriteState::Works, true, ERROR_SUCCESS, false,
     true, 5},
    {"no primary, fallback's error", WriteState::Absent, WriteState::Fails, false, ERROR_KEY_DELETED,
     false, false, 0},
    {"both fail, fallback's error", WriteState::Fails, WriteState::Fails, false, ERROR_KEY_DELETED,
     false, false, 0},
    {"primary only", WriteState::Works, WriteState::Absent, false, ERROR_SUCCESS, true, false, 0},
    {"primary only, failing", WriteState::Fails, WriteState::Absent, false, ERROR_KEY_DELETED, false,
     false, 0},
    {"no write handle", WriteState::Absent, WriteState::Absent, true, ERROR_CANTWRITE, false, true, 99},
};

// googletest prints the parameter with this instead of its raw bytes. It finds the function by the
// argument's type, so it must stay in the same namespace as the struct.
void PrintTo(const FallbackWriteCase &c, std::ostream *out) { *out << c.label; }

class RegistryKeyFallbackWrites : public RegistryKeyValues,
                                  public testing::WithParamInterface<FallbackWriteCase> {
protected:
    // Runs one table row with the given write, so the wide and the narrow form are held to the
    // same results.
    void TestWrite(const std::function<LONG(RegistryKey &)> &write) {
        const FallbackWriteCase &c = GetParam();
        if (c.fallbackHeldValue) ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"v", 99));
        // Built before the deletions below, so that it holds open handles to K when the key
        // disappears. Both read handles are given in each row; only the write handles vary.
        RegistryKey key(P(), c.primary == WriteState::Absent ? nullptr : P(), F(),
                        c.fallback == WriteState::Absent ? nullptr : F(), L"K");
        // A key deleted under its open handle refuses every write (ERROR_KEY_DELETED).
        if (c.primary == WriteState::Fails) {
            ASSERT_EQ(RegDeleteKeyW(P(), L"K"), ERROR_SUCCESS);
        }
        if (c.fallback == WriteState::Fails) {
            ASSERT_EQ(RegDeleteKeyW(F(), L"K"), ERROR_SUCCESS);
        }

        EXPECT_EQ(write(key), c.result);
        EXPECT_EQ(testreg::ValueExists(L"Primary\\K", L"v"), c.inPrimary);
        EXPECT_EQ(testreg::ValueExists(L"Fallback\\K", L"v"), c.inFallback);
        if (c.inFallback) {
            // The default 0 is neither 5 nor 99, so a failed read cannot pass for an expected
            // value.
            EXPECT_EQ(testreg::ReadDword(L"Fallback\\K", L"v", 0), c.fallbackValue);
        }
    }
};

TEST_P(RegistryKeyFallbackWrites, WideWrite) {
    TestWrite([](RegistryKey &key) { return key.WriteDword(L"v", 5); });
}

TEST_P(RegistryKeyFallbackWrites, NarrowWrite) {
    TestWrite([](RegistryKey &key) {
        // The bytes go through the narrow call with type REG_DWORD and must arrive unconverted, or
        // the check for 5 would fail.
        const DWORD five = 5;
        return key.WriteValueA(L"v", reinterpret_cast<const BYTE *>(&five), 4, REG_DWORD);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryKeyFallbackWrites, testing::ValuesIn(kFallbackWriteCases),
                         [](const testing::TestParamInfo<FallbackWriteCase> &info) {
                             // Test names may not hold spaces or punctuation, so only letters and
                             // digits stay: "primary only, failing" becomes "primaryonlyfailing".
                             // Labels must still differ after that, because duplicate names are
                             // rejected.
                             std::string name;
                             for (const char *p = info.param.label; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST_F(RegistryKeyValues, NarrowWriteDeletesTheFallbacksCopyByItsWideName) {
    if (GetACP() != 1252) GTEST_SKIP() << "expects code page 1252";
    // Two fallback values that the narrow conversion would confuse: the Cyrillic name also becomes
    // "?" in this code page.
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"\u0416", 1));
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"?", 2));
    auto key = BothPairs();
    EXPECT_EQ(key->WriteStringA(L"\u0416", "x"), ERROR_SUCCESS);
    EXPECT_EQ(testreg::ReadString(L"Primary\\K", L"?"), L"x");
    // The primary is written under the converted name "?", but the fallback's copy is deleted
    // under the name the caller gave. Deleting by the converted name would remove the unrelated
    // "?" and leave this one.
    EXPECT_FALSE(testreg::ValueExists(L"Fallback\\K", L"\u0416"));
    EXPECT_TRUE(testreg::ValueExists(L"Fallback\\K", L"?"));
}

// ---- deletions ----

TEST_F(RegistryKeyValues, DeleteValueDeletesInBothAndAnswersWithThePrimary) {
    struct Case {
        const char *label;
        bool inPrimary;
        bool inFallback;
        // The primary's result alone: a value held only by the fallback is deleted, yet the answer
        // is ERROR_FILE_NOT_FOUND.
        LONG result;
    };
    const Case cases[] = {
        {"both", true, true, ERROR_SUCCESS},
        {"primary only", true, false, ERROR_SUCCESS},
        {"fallback only", false, true, ERROR_FILE_NOT_FOUND},
        {"neither", false, false, ERROR_FILE_NOT_FOUND},
    };
    auto key = BothPairs();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.inPrimary) ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", L"v", 1));
        if (c.inFallback) ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"v", 2));
        // A neighbour in each key, to show that the deletion is limited to the named value.
        ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", L"keep", 3));
        ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"keep", 3));
        EXPECT_EQ(key->DeleteValue(L"v"), c.result);
        EXPECT_FALSE(testreg::ValueExists(L"Primary\\K", L"v"));
        EXPECT_FALSE(testreg::ValueExists(L"Fallback\\K", L"v"));
        EXPECT_TRUE(testreg::ValueExists(L"Primary\\K", L"keep"));
        EXPECT_TRUE(testreg::ValueExists(L"Fallback\\K", L"keep"));
    }

    // Without a primary write handle the fallback is still cleaned and the empty handle answers.
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"v", 2));
    RegistryKey fallbackOnly(P(), nullptr, F(), F(), L"K");
    EXPECT_EQ(fallbackOnly.DeleteValue(L"v"), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(testreg::ValueExists(L"Fallback\\K", L"v"));
}

TEST_F(RegistryKeyValues, DeleteSubKeyDeletesInBothAndAnswersWithThePrimary) {
    auto key = BothPairs();
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K\\Leaf"));
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K\\Leaf"));
    EXPECT_EQ(key->DeleteSubKey(L"Leaf"), ERROR_SUCCESS);
    EXPECT_FALSE(testreg::KeyExists(L"Primary\\K\\Leaf"));
    EXPECT_FALSE(testreg::KeyExists(L"Fallback\\K\\Leaf"));

    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K\\Only"));
    // The same rule as for values: the fallback's subkey is deleted although the primary reports
    // that it has none.
    EXPECT_EQ(key->DeleteSubKey(L"Only"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(testreg::KeyExists(L"Fallback\\K\\Only"));

    // A subkey with subkeys of its own stays.
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K\\Tree\\Branch"));
    EXPECT_EQ(key->DeleteSubKey(L"Tree"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(testreg::KeyExists(L"Primary\\K\\Tree\\Branch"));

    // A default-constructed key has no write handle, so the deletion ends with the invalid handle
    // error.
    RegistryKey noWrite;
    EXPECT_EQ(noWrite.DeleteSubKey(L"Tree"), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeyValues, DeleteSubKeyWithoutANameDeletesNothing) {
    // The platform would delete the key itself for an empty name.
    auto key = BothPairs();
    // The cast is needed because the elements of a braced list must have one type, and a bare
    // nullptr has its own.
    for (const wchar_t *name : {L"", static_cast<const wchar_t *>(nullptr)}) {
        EXPECT_EQ(key->DeleteSubKey(name), ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(testreg::KeyExists(L"Primary\\K"));
        EXPECT_TRUE(testreg::KeyExists(L"Fallback\\K"));
    }
}

}  // namespace
