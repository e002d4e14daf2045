// Serialises work on one product's shared registry state across the threads and processes of the
// user: a named mutex whose name is derived from the product key path.
#pragma once

#include <windows.h>

#include <string>

class ProductLock {
public:
    explicit ProductLock(const std::wstring &productKeyPath);
    ~ProductLock();
    ProductLock(const ProductLock &) = delete;
    ProductLock &operator=(const ProductLock &) = delete;

    // The mutex name for a key path: case and trailing backslashes do not matter.
    static std::wstring MutexName(const std::wstring &productKeyPath);

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};
