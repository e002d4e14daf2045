/*
 * Cuts the data at each separator with one position that only moves forward. The first run is
 * tested as a version number, and that test decides whether the other six fields are read at all.
 * The result is therefore one field or seven, and field 0 can be read in both cases.
 */
#include "exports/CustomActionData.h"

#include <cstdint>

namespace quorvant::exports {

namespace {

constexpr wchar_t kSeparator = L'|';

bool IsAsciiSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// The run from pos up to the next separator or the end; pos moves past that separator.
std::wstring TakeRun(const std::wstring &data, std::size_t &pos) {
    std::size_t end = data.find(kSeparator, pos);
    if (end == std::wstring::npos) {
        std::wstring run = data.substr(pos);
        pos = data.size();
        return run;
    }
    std::wstring run = data.substr(pos, end - pos);
    // May equal data.size() when the separator is the last character, so "1|" and "1" leave the
    // same position and split alike.
    pos = end + 1;
    return run;
}

}  // namespace

// Text after the digits is ignored: "+01" and "1.5" read as 1, while "-1", "11" and the empty
// field do not.
bool ReadsAsVersionOne(const std::wstring &field) {
    std::size_t i = 0;
    while (i < field.size() && IsAsciiSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == L'+' || field[i] == L'-')) {
        negative = field[i] == L'-';
        ++i;
    }
    // Saturates once past the 32-bit range, so that no long run of digits wraps round to 1.
    constexpr std::uint64_t kLimit = 0xFFFFFFFFull;
    std::uint64_t value = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(field[i] - L'0');
        // Once here the value stays above the limit: 4294967296 times 10 still fits in 64 bits and
        // is cut back again. 4294967297, which would be 1 in 32 bits, ends as 4294967296.
        if (value > kLimit) value = kLimit + 1;
    }
    return !negative && value == 1;
}

std::vector<std::wstring> SplitCustomActionData(const std::wstring &data) {
    std::vector<std::wstring> fields;
    std::size_t pos = data.find_first_not_of(kSeparator);
    if (pos == std::wstring::npos) {
        fields.emplace_back();
        return fields;
    }
    fields.push_back(TakeRun(data, pos));
    if (!ReadsAsVersionOne(fields[FieldVersion])) return fields;

    // "|1|App||K" gives "1", "App", "", "K" and three empty fields. Whatever follows the seventh
    // field's separator is dropped.
    while (fields.size() < CustomActionFieldCount) {
        if (pos >= data.size()) {
            fields.emplace_back();
        } else if (data[pos] == kSeparator) {
            fields.emplace_back();
            ++pos;
        } else {
            fields.push_back(TakeRun(data, pos));
        }
    }
    return fields;
}

}  // namespace quorvant::exports
