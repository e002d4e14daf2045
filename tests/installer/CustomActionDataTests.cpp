// Splitting "CustomActionData" into its fields and reading its format version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exports/CustomActionData.h"

using quorvant::exports::ReadsAsVersionOne;
using quorvant::exports::SplitCustomActionData;

namespace {

using Fields = std::vector<std::wstring>;

// data is the raw property value. expected has seven entries for version 1 and otherwise one, the
// version text as found.
struct SplitCase {
    const wchar_t *data;
    Fields expected;
};

TEST(SplitCustomActionData, SplitsIntoSevenFieldsOrFieldZeroAlone) {
    // Separators before the version are skipped, but later ones count, so "1|a||c" has an empty
    // field 2. Missing fields are filled up with empty ones to seven, and what follows the seventh
    // is dropped: in "1|||||||x" the x would be the eighth. Blanks are kept, also around the
    // version.
    const SplitCase cases[] = {
        {L"1|a|b|c|d|e|f", {L"1", L"a", L"b", L"c", L"d", L"e", L"f"}},
        {L"1|a||c", {L"1", L"a", L"", L"c", L"", L"", L""}},
        {L"||1|a", {L"1", L"a", L"", L"", L"", L"", L""}},
        {L"1", {L"1", L"", L"", L"", L"", L"", L""}},
        {L"1|", {L"1", L"", L"", L"", L"", L"", L""}},
        {L"1||", {L"1", L"", L"", L"", L"", L"", L""}},
        {L"1||||||", {L"1", L"", L"", L"", L"", L"", L""}},
        {L"1|a|b|c|d|e|f|g", {L"1", L"a", L"b", L"c", L"d", L"e", L"f"}},
        {L"1|a|b|c|d|e|f|", {L"1", L"a", L"b", L"c", L"d", L"e", L"f"}},
        {L"1|||||||x", {L"1", L"", L"", L"", L"", L"", L""}},
        {L"1| a |b | c|\t| |  ", {L"1", L" a ", L"b ", L" c", L"\t", L" ", L"  "}},
        {L" 1 |a", {L" 1 ", L"a", L"", L"", L"", L"", L""}},
        {L"1|App|1.0|Software\\Acme\\App|code|IRONSRC01|trial",
         {L"1", L"App", L"1.0", L"Software\\Acme\\App", L"code", L"IRONSRC01", L"trial"}},
        // Not version 1: field 0 alone.
        {L"", {L""}},
        {L"|", {L""}},
        {L"|||", {L""}},
        {L"2|a|b|c|d|e|f", {L"2"}},
        {L"||0|a", {L"0"}},
        {L"x1|a|b", {L"x1"}},
        {L"App|1.0|key", {L"App"}},
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(SplitCustomActionData(c.data), c.expected) << "data '" << testing::PrintToString(
                                                                 std::wstring(c.data)) << "'";
    }
}

TEST(SplitCustomActionData, ReadsTheVersionAsADecimalNumber) {
    // Leading ASCII white space, one plus sign and leading zeros are accepted, and reading stops
    // at the first character that is no digit. "1.5" and "1x" therefore read as 1.
    const wchar_t *const one[] = {L"1", L"01", L"+1", L" 1", L"1.5", L"1x", L"\t\r\n\v\f 1",
                                  L"0000000001", L"+01 ", L"1 "};
    for (const wchar_t *version : one) {
        EXPECT_TRUE(ReadsAsVersionOne(version)) << testing::PrintToString(std::wstring(version));
        EXPECT_EQ(SplitCustomActionData(std::wstring(version) + L"|a").size(), 7u)
            << testing::PrintToString(std::wstring(version));
    }
    // 4294967297 is 2^32 + 1 and 18446744073709551617 is 2^64 + 1; both would become 1 if the
    // number wrapped, as would -4294967295 in 32 bits. Blanks and digits outside ASCII do not
    // count. Those literals are split because a hex escape would otherwise take in the "1" behind
    // it.
    const wchar_t *const notOne[] = {L"", L"0", L"2", L"10", L"-1", L"x1", L"+", L"-", L"+-1",
                                     L"\x00a0" L"1", L"\x3000" L"1",
                                     L"\x0661", L"4294967297", L"4294967296", L"18446744073709551617",
                                     L"100000000000000000000000000000001", L"2147483649",
                                     L"-4294967295"};
    for (const wchar_t *version : notOne) {
        EXPECT_FALSE(ReadsAsVersionOne(version)) << testing::PrintToString(std::wstring(version));
        if (*version == L'\0') continue;  // separators before the version are skipped
        // Six more fields follow, and still the version text comes back alone, so a caller can
        // name it but cannot use the rest by mistake.
        EXPECT_EQ(SplitCustomActionData(std::wstring(version) + L"|a|b|c|d|e|f"),
                  Fields{version})
            << testing::PrintToString(std::wstring(version));
    }
}

TEST(SplitCustomActionData, KeepsCharactersOutsideAscii) {
    // The characters must come through unchanged, in the key path as in the other fields.
    const std::wstring data = L"1|\x00e9t\x00e9|\x4e2d|Software\\\x00c5|c|d|\x00bf";
    EXPECT_EQ(SplitCustomActionData(data),
              (Fields{L"1", L"\x00e9t\x00e9", L"\x4e2d", L"Software\\\x00c5", L"c", L"d",
                      L"\x00bf"}));
}

}  // namespace
