#include "reporting/ProductLock.h"

#include <cstdint>

ProductLock::ProductLock(const std::wstring &productKeyPath) {
    mutex_ = CreateMutexW(nullptr, FALSE, MutexName(productKeyPath).c_str());
    if (mutex_ == nullptr) return;
    // An abandoned mutex is owned by the waiter: the state it guards is left as it was.
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

ProductLock::~ProductLock() {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

std::wstring ProductLock::MutexName(const std::wstring &productKeyPath) {
    std::wstring path = productKeyPath;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    // FNV-1a over the UTF-16 units of the upper-cased path.
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : path) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    std::wstring name = L"Local\\QuorvantDLL.Product.";
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(L"0123456789abcdef"[(hash >> shift) & 0xF]);  // 16 hex digits, as %016llx
    return name;
}
