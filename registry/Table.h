// A growable array of item pointers that may own its items and free them through a deleter.
#pragma once

#include <windows.h>

#include <climits>
#include <cstddef>
#include <new>

namespace quorvant::registry {

template <typename CharT, typename ItemT>
class Table {
public:
    using Deleter = void (*)(ItemT item);

    // A negative capacity is refused by the allocation (std::bad_array_new_length).
    Table(int initialCapacity, Deleter itemDeleter)
        : items(new ItemT[initialCapacity]),
          count(0),
          lastIndex(initialCapacity - 1),
          ownsItems(0),
          growBy(64),
          deleter(itemDeleter) {}

    virtual ~Table() {
        DeleteItems();
        delete[] items;
    }

    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // A null item is ignored. When growth cannot be had the table stays as it was.
    void Add(ItemT item) {
        if (item == nullptr) return;
        if (count == lastIndex + 1) Grow();
        items[count] = item;
        ++count;
    }

    ItemT GetAt(int index) const {
        if (index < 0 || index >= count) return nullptr;
        return items[index];
    }

    int GetCount() const { return count; }

    void SetOwnsItems(BOOL owns) { ownsItems = owns; }

    // Empties the table, freeing the items if it owns them, and goes back to 32 slots. The new
    // slot array is had first, so a failed allocation leaves the table as it was.
    void RemoveAll() {
        ItemT *fresh = new ItemT[32];
        DeleteItems();
        delete[] items;
        items = fresh;
        count = 0;
        lastIndex = 31;
        growBy = 64;
    }

private:
    void DeleteItems() {
        if (ownsItems == 0 || deleter == nullptr) return;
        for (int i = 0; i < count; ++i) deleter(items[i]);
    }

    void Grow() {
        if (lastIndex > INT_MAX - 1 - growBy) throw std::bad_alloc();
        const int capacity = lastIndex + 1;
        ItemT *grown = new ItemT[static_cast<size_t>(capacity) + static_cast<size_t>(growBy)];
        for (int i = 0; i < capacity; ++i) grown[i] = items[i];
        delete[] items;
        items = grown;
        lastIndex += growBy;
    }

    ItemT *items;
    int count;
    int lastIndex;
    BOOL ownsItems;
    int growBy;
    Deleter deleter;

    friend struct TableTestAccess;
};

// The library's item deleter: frees one wide text copy allocated as a heap array.
inline void DeleteTableItem(wchar_t *item) { delete[] item; }

}  // namespace quorvant::registry
