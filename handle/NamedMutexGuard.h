// Holds a named mutex of the user's session for one scope, waiting for it at most a bound, so
// that a holder that never lets go costs a delay, never a hang.
#pragma once

#include <windows.h>

#include <string>

#include "handle/UniqueHandle.h"

namespace quorvant {

inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;

class NamedMutexGuard {
public:
    // Waits up to boundMs for the mutex; an abandoned one is taken over.
    NamedMutexGuard(const std::wstring &name, DWORD boundMs);
    ~NamedMutexGuard();
    NamedMutexGuard(const NamedMutexGuard &) = delete;
    NamedMutexGuard &operator=(const NamedMutexGuard &) = delete;

    // False when the mutex could not be made or its holder kept it past the bound.
    bool Owned() const { return owned_; }

private:
    UniqueKernelHandle mutex_;
    bool owned_ = false;
};

}  // namespace quorvant
