// Text arguments given as pointers, as null, or as numbers of this module's string table.
#include <gtest/gtest.h>

#include "text/Text.h"
#include "text/TextArgument.h"

using quorvant::text::NarrowArgument;
using quorvant::text::NarrowToUtf8;
using quorvant::text::ToNarrow;
using quorvant::text::ToWide;
using quorvant::text::WideArgument;
using quorvant::text::WideFromData;

namespace {

// Windows passes resource numbers as pointers whose value is the number itself. Going through
// uintptr_t widens the number to pointer size first. The result must not be dereferenced.
const char *Number(unsigned id) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(id)); }
const wchar_t *WideNumber(unsigned id) {
    return reinterpret_cast<const wchar_t *>(static_cast<uintptr_t>(id));
}

// One number and the text expected for it; an empty text means that the table has no such entry.
struct StringTableCase {
    unsigned id;
    const char *text;
};

class StringTable : public testing::TestWithParam<StringTableCase> {};

TEST_P(StringTable, NumberGivesItsEntry) {
    EXPECT_EQ(NarrowArgument(Number(GetParam().id)), GetParam().text);
}

// The numbers 109 and 204 come just after the runs 101 to 108 and 201 to 203, and 65535 is the
// largest number that fits in 16 bits.
INSTANTIATE_TEST_SUITE_P(Entries, StringTable,
                         testing::Values(StringTableCase{101, "install"},
                                         StringTableCase{102, "reg trial"},
                                         StringTableCase{103, "reg full"},
                                         StringTableCase{104, "reg sub"},
                                         StringTableCase{105, "first launch"},
                                         StringTableCase{106, "full from trial"},
                                         StringTableCase{107, "sub from trial"},
                                         StringTableCase{108, "action unknown"},
                                         StringTableCase{201, "A1"},
                                         StringTableCase{202, "A2"},
                                         StringTableCase{203, "conv_type unknown"},
                                         StringTableCase{301, "category unknown"},
                                         StringTableCase{302, "ce_cycle"},
                                         // numbers without an entry are the empty text
                                         StringTableCase{1, ""}, StringTableCase{109, ""},
                                         StringTableCase{204, ""}, StringTableCase{65535, ""}),
                         [](const testing::TestParamInfo<StringTableCase> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so they come from the number, as in "Id101", and not
                             // from texts with spaces.
                             return "Id" + std::to_string(info.param.id);
                         });

TEST(TextArgument, NullIsEmpty) {
    // Null is also the number zero, so it has to give the empty text without being read as a
    // string.
    EXPECT_EQ(NarrowArgument(nullptr), "");
    EXPECT_EQ(WideArgument(nullptr), L"");
}

TEST(TextArgument, PointerIsItsText) {
    EXPECT_EQ(NarrowArgument("reg trial"), "reg trial");
    EXPECT_EQ(WideArgument(L"Software\\Product"), L"Software\\Product");
}

TEST(TextArgument, WideNumberGivesWideEntry) {
    // The wide form reads the same table as the narrow one, including the empty result for a
    // number without an entry.
    EXPECT_EQ(WideArgument(WideNumber(101)), L"install");
    EXPECT_EQ(WideArgument(WideNumber(109)), L"");
}

TEST(Text, ConversionUsesTheAnsiCodePage) {
    // The bytes below hold only under this code page, so on another one the test stops here
    // instead of reporting misleading conversion failures.
    ASSERT_EQ(GetACP(), 1252u) << "expects the default code page 1252";
    EXPECT_EQ(ToNarrow(L"caf\u00e9"), "caf\xe9");
    EXPECT_EQ(ToWide("caf\xe9"), L"caf\u00e9");
    // The same character is one byte, E9, in code page 1252 and two bytes, C3 A9, in UTF-8.
    EXPECT_EQ(NarrowToUtf8("caf\xe9"), "caf\xc3\xa9");
}

TEST(Text, MissingCharacterBecomesDefaultNotLookAlike) {
    ASSERT_EQ(GetACP(), 1252u);
    // U+0100 (A with macron) would best-fit to "A"; it must become the default character "?".
    EXPECT_EQ(ToNarrow(L"\u0100x"), "?x");
}

TEST(Text, WideFromDataStopsAtZeroOrEnd) {
    const wchar_t withZero[] = L"ab\0cd";
    // The size is in bytes and counts the terminator: 6 units, 12 bytes. The zero after "ab" ends
    // the text long before that.
    EXPECT_EQ(WideFromData(reinterpret_cast<const BYTE *>(withZero), sizeof(withZero)), L"ab");
    const wchar_t noZero[] = {L'x', L'y'};
    // This array has no terminator, so the byte count alone must stop the read: 4 bytes are 2
    // units.
    EXPECT_EQ(WideFromData(reinterpret_cast<const BYTE *>(noZero), 4), L"xy");
    // an odd byte count loses its last half unit
    EXPECT_EQ(WideFromData(reinterpret_cast<const BYTE *>(noZero), 3), L"x");
    // With no data at all the pointer may be null, and the result is empty.
    EXPECT_EQ(WideFromData(nullptr, 0), L"");
}

}  // namespace
