// Guards of one product's shared state across the threads and processes of the user: named
// mutexes whose names follow the registry's sense of the product key path.
#pragma once

#include <windows.h>

#include <string>

#include "handle/NamedMutexGuard.h"

namespace quorvant::reporting {

// Serialises the registry work on the product's shared state: making the client identifier,
// adding to the pending-post queue and claiming a post. Never held across a network exchange.
class ProductLock {
public:
    // Its holders only do registry work, so a longer wait means a holder that does not let go.
    static constexpr DWORD kBoundMs = 5000;

    explicit ProductLock(const std::wstring &productKeyPath);

    // False when the lock was not had within the bound: the caller goes on unguarded or gives up.
    bool Owned() const { return guard_.Owned(); }

    // "Local\QuorvantDLL.Product." and the path's hash; spellings of one key share it.
    static std::wstring MutexName(const std::wstring &productKeyPath);

private:
    NamedMutexGuard guard_;
};

// Held by a first launch from reading its mark through its send to writing the mark, so that
// several first launches at once report once. Only first launches wait on it.
class FirstLaunchGuard {
public:
    // Outlasts one exchange (10 s to connect, 20 s for the response) and a queueing after it.
    static constexpr DWORD kBoundMs = 40000;

    explicit FirstLaunchGuard(const std::wstring &productKeyPath);

    bool Owned() const { return guard_.Owned(); }

    static std::wstring MutexName(const std::wstring &productKeyPath);

private:
    NamedMutexGuard guard_;
};

}  // namespace quorvant::reporting
