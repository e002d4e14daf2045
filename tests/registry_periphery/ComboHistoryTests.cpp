// Combo-box history lists, with real COMBOBOX controls and a private HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/RegistryKey.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::registry::RegistryKey;

namespace {

using Entries = std::vector<std::wstring>;

// The element type makes the compiler reject a constant above 255 instead of cutting it to a byte.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The wide string-list form: each entry and its zero, then one more zero.
std::string ListBytes(const Entries &entries) {
    // For "abc" and "d" this gives 4 + 2 + 1 = 7 units, or 14 bytes. An empty list is the single
    // closing zero, 2 bytes.
    std::wstring units;
    for (const std::wstring &entry : entries) units += entry + L'\0';
    units += L'\0';
    // wchar_t has two bytes on Windows. The length is passed explicitly because the data is full
    // of zero bytes.
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// 258 'x', a surrogate pair at 258 and 259 (U+1F600), then more text: 300 characters.
std::wstring LongTextWithPairAtTheCut() {
    // A plain cut to 259 units would keep indexes 0 to 258, and so only the first half of the
    // pair.
    std::wstring text(258, L'x');
    text += L"\xD83D\xDE00";
    text += std::wstring(40, L'y');
    return text;
}

// Runs SaveComboHistory and LoadComboHistory against a real control, then checks both sides: Items
// and Selection read the control, and Stored reads the registry value directly. The parent window
// is never shown and owns every combo box made by NewCombo.
class ComboHistory : public PrivateHkcuTest {
protected:
    void SetUp() override {
        parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr) << GetLastError();
        combo_ = NewCombo();
        ASSERT_NE(combo_, nullptr) << GetLastError();
    }
    void TearDown() override {
        // Destroying the parent destroys its child combo boxes too. The null check matters because
        // TearDown also runs after SetUp has failed.
        if (parent_ != nullptr) DestroyWindow(parent_);
    }

    HWND NewCombo() {
        // CBS_DROPDOWN supplies the edit field, and without CBS_SORT the list keeps insertion
        // order, which the tests compare. CBS_AUTOHSCROLL admits text wider than the field, as the
        // 300-character cases need.
        return CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 0,
                               300, 200, parent_, nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    static void Fill(HWND combo, const Entries &entries) {
        // CB_ADDSTRING returns the new index, or a negative value on failure.
        for (const std::wstring &entry : entries)
            ASSERT_GE(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str())), 0);
    }
    static Entries Items(HWND combo) {
        Entries items;
        const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)), L'\0');
            // CB_GETLBTEXTLEN does not count the terminator, but CB_GETLBTEXT writes it, hence the
            // extra unit.
            std::vector<wchar_t> buffer(text.size() + 1);
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
            items.emplace_back(buffer.data());
        }
        return items;
    }
    static LRESULT Selection(HWND combo) { return SendMessageW(combo, CB_GETCURSEL, 0, 0); }

    std::string Stored() {
        std::string bytes;
        DWORD type = 0;
        if (!testreg::ReadRaw(L"Combo", L"History", &bytes, &type)) return "<missing>";
        // Every check of stored bytes thereby checks the value type as well.
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        return bytes;
    }
    // Zero for either limit means no limit.
    LONG Save(BOOL addEditText, int maxItems = 0, size_t maxBytes = 0) {
        return key_.SaveComboHistory(combo_, addEditText, maxItems, maxBytes, L"History");
    }

    HWND parent_ = nullptr;
    HWND combo_ = nullptr;
    RegistryKey key_{HKEY_CURRENT_USER, L"Combo"};
};

TEST_F(ComboHistory, EditTextMatchingTheFourthEntryMovesToTheTop) {
    Fill(combo_, {L"one", L"two", L"three", L"four", L"five"});
    SetWindowTextW(combo_, L"FOUR");
    // With no entry selected, the text has to come from the edit field.
    ASSERT_EQ(Selection(combo_), CB_ERR);

    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);

    // The match ignores case, and the typed spelling replaces the stored one: "four" is gone and
    // "FOUR" leads.
    const Entries expected = {L"FOUR", L"one", L"two", L"three", L"five"};
    EXPECT_EQ(Items(combo_), expected);
    EXPECT_EQ(Selection(combo_), 0);
    EXPECT_EQ(Stored(), ListBytes(expected));
}

TEST_F(ComboHistory, NewEditTextIsInsertedAtTheTop) {
    Fill(combo_, {L"one", L"two"});
    SetWindowTextW(combo_, L"three");
    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);
    EXPECT_EQ(Items(combo_), (Entries{L"three", L"one", L"two"}));
    EXPECT_EQ(Selection(combo_), 0);
}

TEST_F(ComboHistory, FirstEntrySelectedTakesTheWindowText) {
    Fill(combo_, {L"alpha", L"beta"});
    SendMessageW(combo_, CB_SETCURSEL, 0, 0);
    // Has to follow CB_SETCURSEL, which copies the selected entry into the edit field and would
    // overwrite this text.
    SetWindowTextW(combo_, L"gamma");
    ASSERT_EQ(Selection(combo_), 0);

    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);

    EXPECT_EQ(Items(combo_), (Entries{L"gamma", L"alpha", L"beta"}));
    EXPECT_EQ(Stored(), ListBytes({L"gamma", L"alpha", L"beta"}));
}

TEST_F(ComboHistory, LaterEntrySelectedTakesTheEntryText) {
    Fill(combo_, {L"alpha", L"beta", L"gamma"});
    SendMessageW(combo_, CB_SETCURSEL, 2, 0);
    // Typed text loses to a selected entry other than the first: "gamma" moves up and "typed"
    // appears nowhere.
    SetWindowTextW(combo_, L"typed");
    ASSERT_EQ(Selection(combo_), 2);

    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);

    EXPECT_EQ(Items(combo_), (Entries{L"gamma", L"alpha", L"beta"}));
    EXPECT_EQ(Selection(combo_), 0);
}

TEST_F(ComboHistory, EmptyTextChangesNothing) {
    Fill(combo_, {L"a", L"b", L"c"});
    SetWindowTextW(combo_, L"");
    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);
    EXPECT_EQ(Items(combo_), (Entries{L"a", L"b", L"c"}));
    EXPECT_EQ(Selection(combo_), CB_ERR);
    // The list is still stored; only the step that takes the text is skipped.
    EXPECT_EQ(Stored(), ListBytes({L"a", L"b", L"c"}));
}

TEST_F(ComboHistory, WithoutAddEditTextTheTextIsNotTaken) {
    Fill(combo_, {L"a", L"b"});
    SetWindowTextW(combo_, L"typed");
    EXPECT_EQ(Save(FALSE), ERROR_SUCCESS);
    EXPECT_EQ(Items(combo_), (Entries{L"a", L"b"}));
}

TEST_F(ComboHistory, StoredBytesAndLoadingThemBack) {
    Fill(combo_, {L"abc", L"d"});
    EXPECT_EQ(Save(FALSE), ERROR_SUCCESS);
    // Spelled out by hand, low byte first, so the stored format is checked without relying on
    // ListBytes.
    EXPECT_EQ(Stored(), Bytes({0x61, 0, 0x62, 0, 0x63, 0, 0, 0, 0x64, 0, 0, 0, 0, 0}));

    // Loading adds to what a control holds, so a fresh one is needed to see the stored entries
    // alone.
    HWND empty = NewCombo();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(key_.LoadComboHistory(empty, L"History"), ERROR_SUCCESS);
    EXPECT_EQ(Items(empty), (Entries{L"abc", L"d"}));
}

struct LimitCase {
    const char *label;
    Entries entries;
    int maxItems;
    size_t maxBytes;
    Entries stored;
};

// Found by the test framework when it prints a parameter, which would otherwise appear as raw
// bytes.
void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.label; }

class ComboHistoryLimits : public ComboHistory, public testing::WithParamInterface<LimitCase> {};

TEST_P(ComboHistoryLimits, CutWhatIsStoredOnly) {
    const LimitCase &c = GetParam();
    Fill(combo_, c.entries);
    EXPECT_EQ(Save(FALSE, c.maxItems, c.maxBytes), ERROR_SUCCESS);
    EXPECT_EQ(Stored(), ListBytes(c.stored));
    // The limits shorten the stored value, while the control keeps all its entries.
    EXPECT_EQ(Items(combo_), c.entries);
}

const Entries kFive = {L"e1", L"e2", L"e3", L"e4", L"e5"};
// "abc" takes 8 bytes with its zero, "d" takes 4 and the closing zero 2. Both entries therefore
// need 14 bytes and the first alone 10; at 13 "d" is dropped, and at 9 the list is empty.
const Entries kAbcD = {L"abc", L"d"};

// A negative item limit stores an empty list, and so does a byte limit of 1, although that list
// takes 2 bytes. In the last case three entries need only 20 of the 100 bytes, so the item limit
// decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboHistoryLimits,
    testing::Values(LimitCase{"TwoItemsOfFive", kFive, 2, 0, {L"e1", L"e2"}},
                    LimitCase{"MoreItemsThanHeld", kFive, 9, 0, kFive},
                    LimitCase{"NegativeItems", kFive, -1, 0, {}},
                    LimitCase{"EmptyControl", {}, 0, 0, {}},
                    LimitCase{"BytesForBoth", kAbcD, 0, 14, kAbcD},
                    LimitCase{"BytesOneShortOfBoth", kAbcD, 0, 13, {L"abc"}},
                    LimitCase{"BytesForTheFirst", kAbcD, 0, 10, {L"abc"}},
                    LimitCase{"BytesOneShortOfTheFirst", kAbcD, 0, 9, {}},
                    LimitCase{"BytesBelowTheEmptyList", kAbcD, 0, 1, {}},
                    LimitCase{"ItemsAndBytes", kFive, 3, 100, {L"e1", L"e2", L"e3"}}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.label); });

TEST_F(ComboHistory, KeyWithoutWriteHandleStillReordersTheControl) {
    RegistryKey noKey;
    Fill(combo_, {L"one", L"two", L"three"});
    SetWindowTextW(combo_, L"three");
    // The error concerns only the storing; the control has still been reordered.
    EXPECT_EQ(noKey.SaveComboHistory(combo_, TRUE, 0, 0, L"History"), ERROR_CANTWRITE);
    EXPECT_EQ(Items(combo_), (Entries{L"three", L"one", L"two"}));
    EXPECT_EQ(Selection(combo_), 0);
}

// A selected entry is read whole, however long.
TEST_F(ComboHistory, LongSelectedEntryIsTakenWhole) {
    const std::wstring longText = LongTextWithPairAtTheCut();
    Fill(combo_, {L"short", longText});
    // Selecting index 1 makes Save read the list entry, so the 259-character cut of window text
    // does not apply.
    SendMessageW(combo_, CB_SETCURSEL, 1, 0);

    EXPECT_EQ(Save(TRUE), ERROR_SUCCESS);

    EXPECT_EQ(Items(combo_), (Entries{longText, L"short"}));
    EXPECT_EQ(Selection(combo_), 0);
    EXPECT_EQ(Stored(), ListBytes({longText, L"short"}));
}

// The window text is cut to 259 characters, but never between the halves of a pair.
TEST_F(ComboHistory, LongWindowTextIsCutOnACharacterBoundary) {
    struct Case {
        std::wstring text;
        std::wstring taken;
    };
    const std::wstring pair = L"\xD83D\xDE00";
    // In the second case the pair sits at 258 and 259 and would be split, so 258 characters
    // remain. In the third it sits at 257 and 258 and just fits. The fourth is exactly 259 long
    // and loses nothing.
    const Case cases[] = {
        {std::wstring(300, L'y'), std::wstring(259, L'y')},
        {LongTextWithPairAtTheCut(), std::wstring(258, L'x')},
        {std::wstring(257, L'x') + pair + L"yyy", std::wstring(257, L'x') + pair},
        {std::wstring(257, L'x') + pair, std::wstring(257, L'x') + pair},
    };
    for (const Case &c : cases) {
        // A new control for each case, since the entry taken in the previous one would otherwise
        // still be listed.
        HWND combo = NewCombo();
        ASSERT_NE(combo, nullptr);
        SetWindowTextW(combo, c.text.c_str());
        // Proves that the control holds the whole text, so any shortening comes from the save.
        ASSERT_EQ(GetWindowTextLengthW(combo), static_cast<int>(c.text.size()));
        EXPECT_EQ(key_.SaveComboHistory(combo, TRUE, 0, 0, L"History"), ERROR_SUCCESS);
        EXPECT_EQ(Items(combo), Entries{c.taken});
        EXPECT_EQ(Stored(), ListBytes({c.taken}));
        DestroyWindow(combo);
    }
}

struct LoadCase {
    const char *label;
    std::string bytes;
    Entries before;
    Entries after;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.label; }

class ComboHistoryLoad : public ComboHistory, public testing::WithParamInterface<LoadCase> {};

TEST_P(ComboHistoryLoad, AddsTheStoredEntries) {
    const LoadCase &c = GetParam();
    ASSERT_TRUE(testreg::WriteRaw(L"Combo", L"History", REG_BINARY, c.bytes.data(),
                                  static_cast<DWORD>(c.bytes.size())));
    Fill(combo_, c.before);
    EXPECT_EQ(key_.LoadComboHistory(combo_, L"History"), ERROR_SUCCESS);
    EXPECT_EQ(Items(combo_), c.after);
}

// In the first case the empty string reads as the closing zero, so "b" is never reached. The
// unterminated case holds only three units: 'a', a zero and 'b'.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboHistoryLoad,
    testing::Values(
        LoadCase{"EmptyStringInTheMiddleEndsTheList", ListBytes({L"a", L"", L"b"}), {}, {L"a"}},
        LoadCase{"JoinsTheEntriesHeld", ListBytes({L"abc", L"d"}), {L"x"}, {L"x", L"abc", L"d"}},
        LoadCase{"EmptyList", ListBytes({}), {L"x"}, {L"x"}},
        LoadCase{"NoBytes", std::string(), {}, {}},
        // the last string ends with the data
        LoadCase{"UnterminatedLastString", Bytes({0x61, 0, 0, 0, 0x62, 0}), {}, {L"a", L"b"}}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.label); });

TEST_F(ComboHistory, LoadingAMissingValueLeavesTheControlAlone) {
    Fill(combo_, {L"x"});
    EXPECT_EQ(key_.LoadComboHistory(combo_, L"Missing"), ERROR_FILE_NOT_FOUND);
    // The old entry survives, so a failed load does not empty the control first.
    EXPECT_EQ(Items(combo_), Entries{L"x"});
}

}  // namespace
