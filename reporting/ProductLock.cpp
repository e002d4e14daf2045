#include "reporting/ProductLock.h"

#include <cstdint>

namespace quorvant::reporting {

namespace {

// The path as the registry reads it: a run of backslashes is one separator, leading and trailing
// ones are dropped, and case does not matter.
std::wstring CanonicalKeyPath(const std::wstring &path) {
    std::wstring canonical;
    for (wchar_t unit : path) {
        if (unit == L'\\' && (canonical.empty() || canonical.back() == L'\\')) continue;
        canonical.push_back(unit);
    }
    if (!canonical.empty() && canonical.back() == L'\\') canonical.pop_back();
    if (!canonical.empty()) CharUpperBuffW(canonical.data(), static_cast<DWORD>(canonical.size()));
    return canonical;
}

// The prefix and the FNV-1a hash of the canonical path's UTF-16 units, as 16 hex digits.
std::wstring ProductMutexName(const wchar_t *prefix, const std::wstring &productKeyPath) {
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : CanonicalKeyPath(productKeyPath)) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    std::wstring name = prefix;
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(L"0123456789abcdef"[(hash >> shift) & 0xF]);
    return name;
}

}  // namespace

ProductLock::ProductLock(const std::wstring &productKeyPath)
    : guard_(MutexName(productKeyPath), kBoundMs) {}

std::wstring ProductLock::MutexName(const std::wstring &productKeyPath) {
    return ProductMutexName(L"Local\\QuorvantDLL.Product.", productKeyPath);
}

FirstLaunchGuard::FirstLaunchGuard(const std::wstring &productKeyPath)
    : guard_(MutexName(productKeyPath), kBoundMs) {}

std::wstring FirstLaunchGuard::MutexName(const std::wstring &productKeyPath) {
    return ProductMutexName(L"Local\\QuorvantDLL.FirstLaunch.", productKeyPath);
}

}  // namespace quorvant::reporting
