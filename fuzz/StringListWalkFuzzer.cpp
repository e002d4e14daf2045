// The string-list walks over arbitrary registry data, as wide (16-bit units) and narrow data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "registry/StringListWalk.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

using Runs = std::vector<std::pair<size_t, size_t>>;

// Each run lies inside the data, holds no zero, ends at a zero or the end, and starts right after
// the previous run's zero.
template <typename Char>
void CheckRuns(const Char *data, size_t units, const Runs &runs) {
    size_t next = 0;
    for (const auto &[start, length] : runs) {
        Check(start == next);
        Check(start + length <= units);
        for (size_t i = start; i < start + length; ++i) Check(data[i] != Char(0));
        Check(start + length == units || data[start + length] == Char(0));
        next = start + length + 1;
    }
}

template <typename Char>
void CheckWalks(const Char *data, size_t units) {
    Runs all, untilEmpty;
    quorvant::registry::string_list::WalkAllStrings(data, units, [&](size_t s, size_t n) { all.emplace_back(s, n); });
    quorvant::registry::string_list::WalkUntilEmpty(data, units, [&](size_t s, size_t n) { untilEmpty.emplace_back(s, n); });
    CheckRuns(data, units, all);
    CheckRuns(data, units, untilEmpty);

    // Past the last string only its zero and the list's final zero may remain.
    const size_t end = all.empty() ? 0 : all.back().first + all.back().second;
    Check(end == units || end + 1 == units || (end + 2 == units && data[units - 1] == Char(0)));

    // The narrow walk is the wide walk cut at its first empty string.
    Check(untilEmpty.size() <= all.size());
    for (size_t i = 0; i < untilEmpty.size(); ++i) {
        Check(untilEmpty[i] == all[i]);
        Check(untilEmpty[i].second != 0);
    }
    if (untilEmpty.size() < all.size()) Check(all[untilEmpty.size()].second == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> narrow(data, data + size);
    CheckWalks(narrow.data(), narrow.size());

    std::vector<char16_t> wide(size / 2);
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
    CheckWalks(wide.data(), wide.size());
    return 0;
}
