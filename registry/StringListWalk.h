// Walks the strings of string-list data (zero-terminated strings and one more zero), handing each
// to visit(start, length). Standard C++ only: the data comes from the registry, so the walk is
// fuzzed natively. Both walks read only the units they are given; a last string without its zero
// runs to the end of the data.
#pragma once

#include <cstddef>

namespace quorvant::registry {

namespace string_list {

template <typename Char>
size_t StringEnd(const Char *data, size_t start, size_t units) {
    size_t end = start;
    while (end < units && data[end] != Char(0)) ++end;
    return end;
}

// Every string that begins before the last unit, empty ones too; the one that begins at the last
// unit only when it is not empty, so the list's final zero adds nothing.
template <typename Char, typename Visit>
void WalkAllStrings(const Char *data, size_t units, Visit visit) {
    for (size_t start = 0; start < units;) {
        const size_t end = StringEnd(data, start, units);
        if (start == units - 1 && end == start) break;
        visit(start, end - start);
        start = end + 1;
    }
}

// The strings before the first empty one.
template <typename Char, typename Visit>
void WalkUntilEmpty(const Char *data, size_t units, Visit visit) {
    for (size_t start = 0; start < units;) {
        const size_t end = StringEnd(data, start, units);
        if (end == start) break;
        visit(start, end - start);
        start = end + 1;
    }
}

}  // namespace string_list

}  // namespace quorvant::registry
