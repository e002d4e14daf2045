#include "handle/NamedMutexGuard.h"

namespace quorvant {

NamedMutex::NamedMutex(const std::wstring &name) {
    SetLastError(ERROR_SUCCESS);
    mutex_.reset(CreateMutexW(nullptr, TRUE, name.c_str()));
    // An existing mutex ignores the request for initial ownership.
    owned_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
}

bool NamedMutex::Acquire(DWORD boundMs) {
    if (owned_ || !mutex_) return owned_;
    // An abandoned mutex is owned by the waiter: the state it guards is left as it was.
    const DWORD waited = WaitForSingleObject(mutex_.get(), boundMs);
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return owned_;
}

void NamedMutex::Release() {
    if (owned_) ReleaseMutex(mutex_.get());
    owned_ = false;
}

}  // namespace quorvant
