// Splits arbitrary "CustomActionData" and checks the result against what the splitter promises.
// The input is read as 16-bit units, little-endian pairs (an odd last byte is dropped).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exports/CustomActionData.h"

using quorvant::exports::CustomActionFieldCount;
using quorvant::exports::FieldVersion;
using quorvant::exports::ReadsAsVersionOne;
using quorvant::exports::SplitCustomActionData;

namespace {

constexpr wchar_t kSeparator = L'|';

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::wstring Join(const std::vector<std::wstring> &fields) {
    std::wstring joined;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) joined += kSeparator;
        joined += fields[i];
    }
    return joined;
}

// The version rule read straight from its description: ASCII white space, an optional sign, then
// decimal digits; the value is 1 when the digits, leading zeros aside, are exactly "1".
bool ModelReadsAsVersionOne(const std::wstring &field) {
    size_t i = field.find_first_not_of(L" \t\n\v\f\r");
    if (i == std::wstring::npos) return false;
    bool negative = false;
    if (field[i] == L'+' || field[i] == L'-') negative = field[i++] == L'-';
    while (i < field.size() && field[i] == L'0') ++i;
    return !negative && i < field.size() && field[i] == L'1' &&
           (i + 1 == field.size() || field[i + 1] < L'0' || field[i + 1] > L'9');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<wchar_t>(data[i] | (static_cast<unsigned>(data[i + 1]) << 8)));

    const std::vector<std::wstring> fields = SplitCustomActionData(text);

    // Seven fields exactly when field 0 reads as version 1, field 0 alone otherwise.
    Require(fields.size() == 1 || fields.size() == CustomActionFieldCount);
    const bool versionOne = ReadsAsVersionOne(fields[FieldVersion]);
    Require((fields.size() == CustomActionFieldCount) == versionOne);
    Require(versionOne == ModelReadsAsVersionOne(fields[FieldVersion]));

    // Every "|" ends a field, so none holds one.
    for (const std::wstring &field : fields) Require(field.find(kSeparator) == std::wstring::npos);

    // Separators before the version are skipped; field 0 runs to the next one.
    const size_t start = std::min(text.find_first_not_of(kSeparator), text.size());
    const std::wstring stripped = text.substr(start);
    Require(fields[FieldVersion] == stripped.substr(0, stripped.find(kSeparator)));

    // The seven fields are the data up to its seventh separator, as if six more followed it.
    if (versionOne) {
        const std::wstring padded = stripped + std::wstring(CustomActionFieldCount - 1, kSeparator);
        size_t end = 0;
        for (size_t n = 0; n < CustomActionFieldCount && end != std::wstring::npos; ++n)
            end = padded.find(kSeparator, n ? end + 1 : 0);
        Require(Join(fields) == padded.substr(0, end));
    }

    // Joined again, the fields split into themselves.
    Require(SplitCustomActionData(Join(fields)) == fields);
    return 0;
}
