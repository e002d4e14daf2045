// One owner for each kind of platform handle: the close function is a template parameter, so that
// every handle type gets the same move-only holder with get, release and reset.
#pragma once

#include <utility>

namespace quorvant {

template <typename Handle, void (*Close)(Handle), Handle Invalid = Handle{}>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : handle_(other.release()) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Invalid; }

    // Gives the handle up without closing it.
    Handle release() { return std::exchange(handle_, Invalid); }

    // Closes the handle held, if any, and holds the new one.
    void reset(Handle handle = Invalid) {
        const Handle old = std::exchange(handle_, handle);
        if (old != Invalid) Close(old);
    }

    // The slot for a function that hands back a new handle; anything held is closed first.
    Handle *put() {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Invalid;
};

}  // namespace quorvant
