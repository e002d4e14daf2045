// RegistryKey: string-list values in both forms, and the listings of subkeys and value names.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/registry/RegistryTestSupport.h"

using quorvant::registry::DeleteTableItem;
using quorvant::registry::Table;

using regtest::Bytes;
using regtest::Hex;
using regtest::Raw;

namespace {

using WideTable = Table<wchar_t, wchar_t *>;
using NarrowTable = Table<char, char *>;

// Narrow items come from new[] in NarrowCopy, so the deleter given to the narrow tables has to use
// delete[]; plain delete on them would be undefined behaviour.
void DeleteNarrowItem(char *item) { delete[] item; }

// Items freed by the counting deleter.
int freedItems = 0;
// The counter is shared by the whole process and does not reset itself, so a test that uses this
// deleter sets freedItems to 0 before the part it measures.
void CountFreed(wchar_t *item) {
    ++freedItems;
    delete[] item;
}

// Copies the strings out, so that a comparison goes by content and a failure prints the text
// instead of pointers. The table keeps its items.
std::vector<std::wstring> Items(const WideTable &table) {
    std::vector<std::wstring> items;
    for (int i = 0; i < table.GetCount(); ++i) items.emplace_back(table.GetAt(i));
    return items;
}

std::vector<std::string> Items(const NarrowTable &table) {
    std::vector<std::string> items;
    for (int i = 0; i < table.GetCount(); ++i) items.emplace_back(table.GetAt(i));
    return items;
}

// Copies size() + 1 units so that the final zero comes along. The caller owns the result until it
// goes into an owning table, and it has to be released with delete[].
wchar_t *WideCopy(const std::wstring &text) {
    wchar_t *copy = new wchar_t[text.size() + 1];
    wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

char *NarrowCopy(const std::string &text) {
    char *copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A wchar_t takes two bytes on Windows, hence the factor. No zero is added, so a case stores
// exactly the units it spells: L"ab" becomes the four bytes 61 00 62 00.
std::string WideBytes(const std::wstring &units) {
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

class RegistryKeyStringLists : public PrivateHkcuTest {
protected:
    // Base classes are built before members, so whatever PrivateHkcuTest does in its constructor
    // is done when this key opens. The tests look at the stored data through the same path,
    // "Lists", without going through key_.
    RegistryKey key_{HKEY_CURRENT_USER, L"Lists"};
};

// ---- writing ----

struct WideListCase {
    const char *label;
    // Serves both ways: the strings to store and the strings expected back, since the wide form
    // loses nothing on the round trip.
    std::vector<std::wstring> items;
    std::string bytes;
};

TEST_F(RegistryKeyStringLists, WideListsAreStoredAsTheseBytes) {
    // Each string is followed by a zero unit and one more zero unit closes the list. "ab, c" thus
    // takes 4 + 2 + 2 + 2 + 2 = 12 bytes. An empty list is the closing zero alone, two bytes,
    // while a list of one empty string takes four, so the two stay distinct.
    const WideListCase cases[] = {
        {"empty", {}, Bytes({0, 0})},
        {"ab, c", {L"ab", L"c"}, Bytes({0x61, 0, 0x62, 0, 0, 0, 0x63, 0, 0, 0, 0, 0})},
        {"a, empty, b", {L"a", L"", L"b"}, Bytes({0x61, 0, 0, 0, 0, 0, 0x62, 0, 0, 0, 0, 0})},
        {"one empty string", {L""}, Bytes({0, 0, 0, 0})},
        {"non-ASCII", {L"\u00e9\u20ac"}, Bytes({0xe9, 0, 0xac, 0x20, 0, 0, 0, 0})},
    };
    for (const WideListCase &c : cases) {
        SCOPED_TRACE(c.label);
        WideTable list(32, DeleteTableItem);
        // Without ownership the copies made on the next line would outlive the table and leak.
        list.SetOwnsItems(TRUE);
        for (const std::wstring &item : c.items) list.Add(WideCopy(item));
        // The pointers are noted as well as the texts: a write that swapped an item for an equal
        // copy would pass a comparison by content but not the one by address.
        std::vector<wchar_t *> before;
        for (int i = 0; i < list.GetCount(); ++i) before.push_back(list.GetAt(i));

        EXPECT_EQ(key_.WriteStringList(L"wide", list), ERROR_SUCCESS);
        DWORD type = 0;
        EXPECT_EQ(Hex(Raw(L"Lists", L"wide", &type)), Hex(c.bytes));
        // The type is REG_BINARY even though the layout resembles REG_MULTI_SZ; readers that check
        // the type would notice a change here.
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        // The table is neither changed nor freed.
        ASSERT_EQ(list.GetCount(), static_cast<int>(before.size()));
        for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetAt(i), before[i]);
        EXPECT_EQ(Items(list), c.items);

        // Ownership is not switched on here: the read does that itself, as
        // FailedReadLeavesTheTableEmptyAndOwning shows even for a read that fails.
        WideTable back(32, DeleteTableItem);
        EXPECT_EQ(key_.ReadStringList(L"wide", back), ERROR_SUCCESS);
        EXPECT_EQ(Items(back), c.items);
    }
}

TEST_F(RegistryKeyStringLists, NarrowListsAreStoredByteForByte) {
    struct Case {
        const char *label;
        std::vector<std::string> items;
        std::string bytes;
        // Kept apart from items because the narrow form does not survive the round trip when a
        // list holds an empty string.
        std::vector<std::string> readBack;
    };
    // The layout is that of the wide lists with one byte per character: "ab, c" takes 2 + 1 + 1 +
    // 1 + 1 = 6 bytes and an empty list one. Bytes above 0x7f are stored unchanged, so no code
    // page conversion may creep in.
    const Case cases[] = {
        {"empty", {}, Bytes({0}), {}},
        {"ab, c", {"ab", "c"}, Bytes({0x61, 0x62, 0, 0x63, 0, 0}), {"ab", "c"}},
        // The narrow read stops at the first empty string.
        {"a, empty, b", {"a", "", "b"}, Bytes({0x61, 0, 0, 0x62, 0, 0}), {"a"}},
        {"high bytes", {"\xe9\xff"}, Bytes({0xe9, 0xff, 0, 0}), {"\xe9\xff"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        NarrowTable list(32, DeleteNarrowItem);
        list.SetOwnsItems(TRUE);
        for (const std::string &item : c.items) list.Add(NarrowCopy(item));

        EXPECT_EQ(key_.WriteStringListA(L"narrow", list), ERROR_SUCCESS);
        DWORD type = 0;
        EXPECT_EQ(Hex(Raw(L"Lists", L"narrow", &type)), Hex(c.bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        // Compared with items, not readBack: the write must leave the table complete even where
        // the stored form reads back shorter.
        EXPECT_EQ(Items(list), c.items);

        NarrowTable back(32, DeleteNarrowItem);
        EXPECT_EQ(key_.ReadStringListA(L"narrow", back), ERROR_SUCCESS);
        EXPECT_EQ(Items(back), c.readBack);
    }
}

// With 200 items against the 32 given to the constructor, both the list being written and the one
// being filled by the read have to go past their starting size without losing an item or its
// place.
TEST_F(RegistryKeyStringLists, ListLongerThanTheTablesFirstSlots) {
    WideTable list(32, DeleteTableItem);
    list.SetOwnsItems(TRUE);
    std::vector<std::wstring> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(L"item" + std::to_wstring(i));
        list.Add(WideCopy(expected.back()));
    }
    // A failed write would make the comparison below meaningless, so the test stops here instead
    // of going on.
    ASSERT_EQ(key_.WriteStringList(L"long", list), ERROR_SUCCESS);
    WideTable back(32, DeleteTableItem);
    EXPECT_EQ(key_.ReadStringList(L"long", back), ERROR_SUCCESS);
    EXPECT_EQ(Items(back), expected);
}

// WriteMultiString gets a bare pointer without a length, so the content alone marks the end: the
// first empty string closes the list.
TEST_F(RegistryKeyStringLists, WriteMultiStringStoresUpToTheFirstEmptyString) {
    struct Case {
        const char *label;
        std::wstring buffer;  // what the caller's buffer holds, beyond the stored part too
        std::string bytes;
    };
    // The lengths are given because a wstring built from the literal alone would stop at its first
    // zero. In the third case the units are a, 0, 0, b, 0, 0: the write ends after the second
    // zero, which makes six bytes, and b is left out.
    const Case cases[] = {
        {"ab, c", std::wstring(L"ab\0c\0\0", 6), Bytes({0x61, 0, 0x62, 0, 0, 0, 0x63, 0, 0, 0, 0, 0})},
        {"first unit zero", std::wstring(L"\0x\0\0", 4), Bytes({0, 0})},
        {"stops at the empty string", std::wstring(L"a\0\0b\0\0", 6), Bytes({0x61, 0, 0, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(key_.WriteMultiString(L"multi", c.buffer.c_str()), ERROR_SUCCESS);
        DWORD type = 0;
        EXPECT_EQ(Hex(Raw(L"Lists", L"multi", &type)), Hex(c.bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    }
    // A null pointer counts as an empty list, not as an error, and stores the same two bytes as an
    // empty table.
    EXPECT_EQ(key_.WriteMultiString(L"null", nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Hex(Raw(L"Lists", L"null")), Hex(Bytes({0, 0})));
}

// A default-constructed key has both write slots empty. All three writers then report
// ERROR_CANTWRITE, even for the empty tables used here.
TEST_F(RegistryKeyStringLists, WritesWithoutWriteHandleFail) {
    RegistryKey none;
    WideTable wide(32, DeleteTableItem);
    NarrowTable narrow(32, DeleteNarrowItem);
    EXPECT_EQ(none.WriteStringList(L"v", wide), ERROR_CANTWRITE);
    EXPECT_EQ(none.WriteStringListA(L"v", narrow), ERROR_CANTWRITE);
    EXPECT_EQ(none.WriteMultiString(L"v", L"a\0"), ERROR_CANTWRITE);
}

// ---- reading stored data ----

struct WideReadCase {
    const char *label;
    // Written to the registry as it stands, so a case can hold lists that the writers above would
    // not produce, such as one without its closing zero.
    std::string data;
    // The value -1 is no Windows error code; it reports data whose length is not a whole number of
    // two-byte units.
    LONG result;
    std::vector<std::wstring> items;
};

TEST_F(RegistryKeyStringLists, WideReadsOfStoredData) {
    // The expected items can be worked out by dropping one final zero unit, if there is one, and
    // splitting the rest at each zero. "a and four zeros" leaves a, 0, 0, 0 and so gives "a" and
    // two empty strings; "three zeros" leaves two zeros and gives two empty strings.
    const WideReadCase cases[] = {
        {"no bytes", "", ERROR_SUCCESS, {}},
        {"final zero only", WideBytes(std::wstring(1, L'\0')), ERROR_SUCCESS, {}},
        {"ab, c", WideBytes(std::wstring(L"ab\0c\0\0", 6)), ERROR_SUCCESS, {L"ab", L"c"}},
        {"a, empty, b", WideBytes(std::wstring(L"a\0\0b\0\0", 6)), ERROR_SUCCESS, {L"a", L"", L"b"}},
        {"a and four zeros", WideBytes(std::wstring(L"a\0\0\0\0", 5)), ERROR_SUCCESS, {L"a", L"", L""}},
        {"three zeros", WideBytes(std::wstring(3, L'\0')), ERROR_SUCCESS, {L"", L""}},
        {"ab and one zero", WideBytes(std::wstring(L"ab\0", 3)), ERROR_SUCCESS, {L"ab"}},
        // A last string without its zero runs to the end of the data.
        {"ab without zero", WideBytes(L"ab"), ERROR_SUCCESS, {L"ab"}},
        {"ab, c without zero", WideBytes(std::wstring(L"ab\0c", 4)), ERROR_SUCCESS, {L"ab", L"c"}},
        {"one unit", WideBytes(L"x"), ERROR_SUCCESS, {L"x"}},
        {"odd length", Bytes({0x61, 0, 0, 0, 0}), -1, {}},
        {"one byte", Bytes({0x61}), -1, {}},
    };
    for (const WideReadCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Goes around RegistryKey, whose own writers add the zeros that several cases leave out.
        ASSERT_TRUE(testreg::WriteRaw(L"Lists", L"v", REG_BINARY, c.data.data(),
                                      static_cast<DWORD>(c.data.size())));
        WideTable out(32, DeleteTableItem);
        EXPECT_EQ(key_.ReadStringList(L"v", out), c.result);
        // Checked for the failing cases too: odd data must not leave a partly filled table.
        EXPECT_EQ(Items(out), c.items);
    }
}

TEST_F(RegistryKeyStringLists, NarrowReadsOfStoredData) {
    struct Case {
        const char *label;
        std::string data;
        std::vector<std::string> items;
    };
    // Unlike the wide reader, this one ends at the first empty string, so "leading zero" yields
    // nothing although an "a" follows. There is no result column, because with one-byte characters
    // an odd length is valid and each read succeeds.
    const Case cases[] = {
        {"no bytes", "", {}},
        {"final zero only", Bytes({0}), {}},
        {"ab, c", std::string("ab\0c\0\0", 6), {"ab", "c"}},
        {"a, empty, b", std::string("a\0\0b\0\0", 6), {"a"}},
        {"leading zero", std::string("\0a\0\0", 4), {}},
        {"ab without zero", "ab", {"ab"}},
        {"ab, c without zero", std::string("ab\0c", 4), {"ab", "c"}},
        {"odd length is fine", std::string("abc\0\0", 5), {"abc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(testreg::WriteRaw(L"Lists", L"v", REG_BINARY, c.data.data(),
                                      static_cast<DWORD>(c.data.size())));
        NarrowTable out(32, DeleteNarrowItem);
        EXPECT_EQ(key_.ReadStringListA(L"v", out), ERROR_SUCCESS);
        EXPECT_EQ(Items(out), c.items);
    }
}

// The reader goes by the bytes and ignores the value's type. Whether or not the text was stored
// with its final zero, it comes back as a single item, as "ab and one zero" and "ab without zero"
// do above.
TEST_F(RegistryKeyStringLists, AnyValueTypeIsReadAsAList) {
    ASSERT_TRUE(testreg::WriteString(L"Lists", L"text", L"abc"));
    WideTable out(32, DeleteTableItem);
    EXPECT_EQ(key_.ReadStringList(L"text", out), ERROR_SUCCESS);
    EXPECT_EQ(Items(out), std::vector<std::wstring>{L"abc"});
}

TEST_F(RegistryKeyStringLists, FailedReadLeavesTheTableEmptyAndOwning) {
    // Items held before are freed only when the table owned them.
    for (BOOL ownedBefore : {FALSE, TRUE}) {
        SCOPED_TRACE(ownedBefore);
        freedItems = 0;
        // The pointers are kept outside the table, since in the first pass the table does not own
        // the two strings and the test has to free them itself.
        wchar_t *held[] = {WideCopy(L"one"), WideCopy(L"two")};
        {
            // The inner scope ends the table's life before the last count is taken, so the frees
            // made by its destructor are included.
            WideTable out(32, CountFreed);
            out.SetOwnsItems(ownedBefore);
            for (wchar_t *item : held) out.Add(item);
            EXPECT_EQ(key_.ReadStringList(L"missing", out), ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(out.GetCount(), 0);
            // The read empties the table before it reports the missing value. Two items are freed
            // if they were owned; otherwise they are dropped from the table but stay allocated.
            EXPECT_EQ(freedItems, ownedBefore ? 2 : 0);

            // Now owning: what a later read adds is freed with the table.
            ASSERT_TRUE(testreg::WriteRaw(L"Lists", L"v", REG_BINARY, "a\0\0\0", 4));
            // The four bytes are the units a and 0, which make one item.
            EXPECT_EQ(key_.ReadStringList(L"v", out), ERROR_SUCCESS);
            EXPECT_EQ(out.GetCount(), 1);
        }
        // The item of the second read adds one to the earlier count: 2 + 1 if the table owned its
        // items from the start, 0 + 1 if not.
        EXPECT_EQ(freedItems, ownedBefore ? 3 : 1);
        // In the owning pass the table has already deleted these strings, so deleting them again
        // here would be a double free.
        if (!ownedBefore)
            for (wchar_t *item : held) delete[] item;
    }

    // The narrow reader follows the same rule. Its deleter does not count, so the check is limited
    // to the table being empty.
    NarrowTable narrow(32, DeleteNarrowItem);
    narrow.Add(NarrowCopy("old"));
    narrow.SetOwnsItems(TRUE);
    EXPECT_EQ(key_.ReadStringListA(L"missing", narrow), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(narrow.GetCount(), 0);

    // An odd wide value empties the table as well.
    ASSERT_TRUE(testreg::WriteRaw(L"Lists", L"odd", REG_BINARY, "abc", 3));
    WideTable wide(32, DeleteTableItem);
    wide.SetOwnsItems(TRUE);
    wide.Add(WideCopy(L"old"));
    // Three bytes are one and a half wide units. The old item must go even though the value exists
    // and only its length is wrong.
    EXPECT_EQ(key_.ReadStringList(L"odd", wide), -1);
    EXPECT_EQ(wide.GetCount(), 0);
}

// The primary key exists but lacks the value, so the reads have to move on because of a missing
// value, not because of an empty handle slot.
TEST_F(RegistryKeyStringLists, ReadsUseTheFallbackReadHandle) {
    regtest::TestKey primary(L"Primary");
    regtest::TestKey fallback(L"Fallback");
    // Has to come before the four-hive constructor, which opens the primary read handle before it
    // creates the key; on a new path that slot would stay empty.
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    ASSERT_TRUE(testreg::WriteRaw(L"Fallback\\K", L"v", REG_BINARY, "x\0y\0\0\0", 6));
    RegistryKey key(primary.get(), primary.get(), fallback.get(), fallback.get(), L"K");
    // The same six bytes serve both readers. As wide units they are x, y, 0 and make one string,
    // "xy"; as single bytes they are x, 0, y, 0, 0, 0 and make "x" and "y", ending at the empty
    // string.
    WideTable wide(32, DeleteTableItem);
    EXPECT_EQ(key.ReadStringList(L"v", wide), ERROR_SUCCESS);
    EXPECT_EQ(Items(wide), std::vector<std::wstring>{L"xy"});
    NarrowTable narrow(32, DeleteNarrowItem);
    EXPECT_EQ(key.ReadStringListA(L"v", narrow), ERROR_SUCCESS);
    EXPECT_EQ(Items(narrow), (std::vector<std::string>{"x", "y"}));

    // Written through the pairs: the primary gets it, the fallback loses its copy.
    EXPECT_EQ(key.WriteStringList(L"v", wide), ERROR_SUCCESS);
    EXPECT_TRUE(testreg::ValueExists(L"Primary\\K", L"v"));
    EXPECT_FALSE(testreg::ValueExists(L"Fallback\\K", L"v"));
}

// ---- listings ----

class RegistryKeyListings : public PrivateHkcuTest {
protected:
    // Stand-alone keys used as the two hives of the four-hive constructor. Tests that need a
    // single hive open "Primary\\K" by its path instead.
    regtest::TestKey primary_{L"Primary"};
    regtest::TestKey fallback_{L"Fallback"};
};

TEST_F(RegistryKeyListings, EnumSubKeysListsInTheRegistrysOrderAfterWhatTheTableHeld) {
    for (const wchar_t *name : {L"Pending2", L"pending10", L"Alpha", L"Pending1", L"Zeta\\Deeper"})
        ASSERT_TRUE(testreg::CreateKey(std::wstring(L"Primary\\K\\") + name));
    RegistryKey key(HKEY_CURRENT_USER, L"Primary\\K");

    WideTable out(32, DeleteTableItem);
    out.SetOwnsItems(TRUE);
    // Unlike ReadStringList, the listing adds to the table without emptying it, so this item must
    // stay in front.
    out.Add(WideCopy(L"held"));
    EXPECT_EQ(key.EnumSubKeys(out), ERROR_SUCCESS);
    std::vector<std::wstring> expected{L"held"};
    // The order is taken from a separate listing of the same key instead of being written down, so
    // the test does not depend on how the registry sorts names.
    for (const std::wstring &name : testreg::SubKeys(L"Primary\\K")) expected.push_back(name);
    // Five direct subkeys and the held item; "Deeper" is not counted, since it lies one level
    // below Zeta. The check also stops two equally short listings from agreeing with each other.
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(Items(out), expected);
    EXPECT_EQ(out.GetCount(), 6);

    // Ownership stays the caller's choice.
    WideTable notOwning(32, CountFreed);
    freedItems = 0;
    EXPECT_EQ(key.EnumSubKeys(notOwning), ERROR_SUCCESS);
    ASSERT_EQ(notOwning.GetCount(), 5);
    notOwning.RemoveAll();
    // Had the listing switched ownership on, as a read does, RemoveAll would have passed the five
    // names to the counting deleter.
    EXPECT_EQ(freedItems, 0);
}

TEST_F(RegistryKeyListings, EnumSubKeysOfAKeyWithoutSubkeysAddsNothing) {
    RegistryKey key(HKEY_CURRENT_USER, L"Primary\\Empty");
    // The value makes sure that the key is there and has content, but none that counts as a
    // subkey.
    ASSERT_TRUE(testreg::WriteDword(L"Primary\\Empty", L"value", 1));
    WideTable out(32, DeleteTableItem);
    out.SetOwnsItems(TRUE);
    EXPECT_EQ(key.EnumSubKeys(out), ERROR_SUCCESS);
    EXPECT_EQ(out.GetCount(), 0);

    RegistryKey none;
    // A key without handles lists nothing and still reports success, while its value reads fail. A
    // caller cannot tell an absent key from an empty one by this result.
    EXPECT_EQ(none.EnumSubKeys(out), ERROR_SUCCESS);
    EXPECT_EQ(none.EnumValueNames(out), ERROR_SUCCESS);
    EXPECT_EQ(out.GetCount(), 0);
}

TEST_F(RegistryKeyListings, FallbackIsListedOnlyWhenThePrimaryListsNothing) {
    ASSERT_TRUE(testreg::CreateKey(L"Fallback\\K\\FromFallback"));
    ASSERT_TRUE(testreg::WriteDword(L"Fallback\\K", L"fallbackValue", 1));
    // Created empty and before the constructor runs, so the primary read handle opens and the
    // fallback is reached because nothing was listed, not because the slot is empty.
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K"));
    {
        RegistryKey key(primary_.get(), primary_.get(), fallback_.get(), fallback_.get(), L"K");
        WideTable out(32, DeleteTableItem);
        out.SetOwnsItems(TRUE);
        out.Add(WideCopy(L"held"));  // what the table held does not count as listed
        EXPECT_EQ(key.EnumSubKeys(out), ERROR_SUCCESS);
        EXPECT_EQ(key.EnumValueNames(out), ERROR_SUCCESS);
        EXPECT_EQ(Items(out), (std::vector<std::wstring>{L"held", L"FromFallback", L"fallbackValue"}));
    }

    // Now the primary has one entry of each kind. The fallback's entries must disappear from the
    // result: the two listings are not merged.
    ASSERT_TRUE(testreg::CreateKey(L"Primary\\K\\FromPrimary"));
    ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", L"primaryValue", 1));
    {
        RegistryKey key(primary_.get(), primary_.get(), fallback_.get(), fallback_.get(), L"K");
        WideTable out(32, DeleteTableItem);
        out.SetOwnsItems(TRUE);
        EXPECT_EQ(key.EnumSubKeys(out), ERROR_SUCCESS);
        EXPECT_EQ(key.EnumValueNames(out), ERROR_SUCCESS);
        EXPECT_EQ(Items(out), (std::vector<std::wstring>{L"FromPrimary", L"primaryValue"}));
    }

    // Without a primary read handle the fallback answers.
    RegistryKey noRead(nullptr, primary_.get(), fallback_.get(), nullptr, L"K");
    WideTable out(32, DeleteTableItem);
    out.SetOwnsItems(TRUE);
    EXPECT_EQ(noRead.EnumSubKeys(out), ERROR_SUCCESS);
    // "FromPrimary" still exists under the primary key, but without a read handle there the
    // listing does not see it.
    EXPECT_EQ(Items(out), std::vector<std::wstring>{L"FromFallback"});
}

TEST_F(RegistryKeyListings, EnumValueNamesListsEveryNameThatFitsTheBuffer) {
    ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", L"b", 1));
    ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", L"a", 2));
    // A null name writes the key's default value, which is listed under an empty name and makes up
    // the fourth entry.
    ASSERT_TRUE(testreg::WriteString(L"Primary\\K", nullptr, L"unnamed"));
    // 511 characters and the final zero fill 512 units, the longest name that still fits.
    ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", std::wstring(511, L'm').c_str(), 3));
    RegistryKey key(HKEY_CURRENT_USER, L"Primary\\K");
    WideTable out(32, DeleteTableItem);
    out.SetOwnsItems(TRUE);
    EXPECT_EQ(key.EnumValueNames(out), ERROR_SUCCESS);
    EXPECT_EQ(Items(out), testreg::ValueNames(L"Primary\\K"));
    EXPECT_EQ(out.GetCount(), 4);
}

TEST_F(RegistryKeyListings, ValueNameTooLongForTheBufferEndsTheListing) {
    // One character more than in the test above: with its final zero the name needs 513 units.
    const std::wstring tooLong(512, L'm');
    for (const wchar_t *name : {L"a", tooLong.c_str(), L"z"})
        ASSERT_TRUE(testreg::WriteDword(L"Primary\\K", name, 1));
    // The names that come before the long one depend on the registry's order, so they are worked
    // out here. In the order a, long name, z the result is just "a": z is lost although it would
    // fit.
    std::vector<std::wstring> expected;
    for (const std::wstring &name : testreg::ValueNames(L"Primary\\K")) {
        if (name.size() >= 512) break;
        expected.push_back(name);
    }
    // All three names here would mean that the walk did not meet the long one and the test proves
    // nothing.
    ASSERT_LT(expected.size(), 3u);

    RegistryKey key(HKEY_CURRENT_USER, L"Primary\\K");
    WideTable out(32, DeleteTableItem);
    out.SetOwnsItems(TRUE);
    // The listing is cut short but still reports success, so the result code does not tell a
    // caller that names are missing.
    EXPECT_EQ(key.EnumValueNames(out), ERROR_SUCCESS);
    EXPECT_EQ(Items(out), expected);
}

}  // namespace
