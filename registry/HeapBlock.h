// Holder of one block of the C heap. It has no destructor: its owner calls Free before it goes.
#pragma once

#include <windows.h>

#include <cstdlib>

namespace quorvant::registry {

class HeapBlock {
public:
    HeapBlock() = default;
    // A copy would free the one block twice.
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;

    // Frees the block held, if any, and holds a new block of size bytes (null when malloc fails).
    void Allocate(DWORD size) {
        Free();
        block = static_cast<BYTE *>(std::malloc(size));
    }

    void Free() {
        if (block != nullptr) {
            std::free(block);
            block = nullptr;
        }
    }

    BYTE *Get() const { return block; }

private:
    BYTE *block = nullptr;
};

}  // namespace quorvant::registry
