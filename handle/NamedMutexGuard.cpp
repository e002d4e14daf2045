#include "handle/NamedMutexGuard.h"

namespace quorvant {

NamedMutexGuard::NamedMutexGuard(const std::wstring &name, DWORD boundMs)
    : mutex_(CreateMutexW(nullptr, FALSE, name.c_str())) {
    if (!mutex_) return;
    // An abandoned mutex is owned by the waiter: the state it guards is left as it was.
    const DWORD waited = WaitForSingleObject(mutex_.get(), boundMs);
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

NamedMutexGuard::~NamedMutexGuard() {
    if (owned_) ReleaseMutex(mutex_.get());
}

}  // namespace quorvant
