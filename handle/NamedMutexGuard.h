// Named mutexes of the user's session, waited on for at most a bound, so that a holder that never
// lets go costs a delay, never a hang.
#pragma once

#include <windows.h>

#include <string>

#include "handle/UniqueHandle.h"

namespace quorvant {

inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;

// One handle to a named mutex, taken and let go as often as its owner needs. A mutex that this
// object creates is owned from its creation, which spares the server a wait.
class NamedMutex {
public:
    explicit NamedMutex(const std::wstring &name);
    ~NamedMutex() { Release(); }
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Waits up to boundMs unless owned already; an abandoned mutex is taken over. False when the
    // mutex could not be made or its holder kept it past the bound.
    bool Acquire(DWORD boundMs);
    void Release();
    bool Owned() const { return owned_; }

private:
    UniqueKernelHandle mutex_;
    bool owned_ = false;
};

// Holds a named mutex for one scope.
class NamedMutexGuard {
public:
    NamedMutexGuard(const std::wstring &name, DWORD boundMs) : mutex_(name) { mutex_.Acquire(boundMs); }
    NamedMutexGuard(const NamedMutexGuard &) = delete;
    NamedMutexGuard &operator=(const NamedMutexGuard &) = delete;

    bool Owned() const { return mutex_.Owned(); }

private:
    NamedMutex mutex_;
};

}  // namespace quorvant
