// String-list values (zero-terminated strings and one more zero, as REG_BINARY) and listings.
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "registry/RegistryKey.h"
#include "registry/StringListWalk.h"

namespace quorvant::registry {

namespace {

template <typename Char>
size_t TextLength(const Char *text);
template <>
size_t TextLength(const wchar_t *text) { return wcslen(text); }
template <>
size_t TextLength(const char *text) { return strlen(text); }

// Adds a heap copy of length characters (and a zero) to the table, which owns it from then on.
template <typename Char>
void AddCopy(Table<Char, Char *> &table, const Char *text, size_t length) {
    std::unique_ptr<Char[]> copy(new Char[length + 1]);
    memcpy(copy.get(), text, length * sizeof(Char));
    copy[length] = Char(0);
    table.Add(copy.get());
    copy.release();
}

template <typename Char>
LONG WriteList(RegistryKey &key, const wchar_t *name, Table<Char, Char *> &list) {
    size_t units = 1;  // the final zero
    for (int i = 0; i < list.GetCount(); ++i) units += TextLength(list.GetAt(i)) + 1;
    if (units > MAXDWORD / sizeof(Char)) return ERROR_INVALID_PARAMETER;

    std::vector<Char> data(units, Char(0));
    size_t position = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const Char *item = list.GetAt(i);
        const size_t length = TextLength(item);
        memcpy(data.data() + position, item, length * sizeof(Char));
        position += length + 1;  // the zero is already there
    }
    return key.WriteValue(name, reinterpret_cast<const BYTE *>(data.data()),
                          static_cast<DWORD>(units * sizeof(Char)), REG_BINARY);
}

// Reads the whole value into a buffer of whole characters; odd wide data is refused.
template <typename Char>
LONG ReadList(const RegistryKey &key, const wchar_t *name, Table<Char, Char *> &out,
              std::unique_ptr<Char[]> *data, size_t *units) {
    out.RemoveAll();
    out.SetOwnsItems(TRUE);

    DWORD size = 0;
    LONG result = key.QueryValue(name, static_cast<BYTE *>(nullptr), &size);
    if (result != ERROR_SUCCESS) return result;
    if (sizeof(Char) == 2 && size % 2 != 0) return -1;

    const DWORD capacity = size;
    data->reset(new Char[capacity / sizeof(Char) + 1]);
    result = key.QueryValue(name, data->get(), &size);
    if (result != ERROR_SUCCESS) return result;
    // Only what the read returned is walked, in whole characters.
    *units = (size < capacity ? size : capacity) / sizeof(Char);
    return ERROR_SUCCESS;
}

// Adds a heap copy of each name that enumerate gives for index 0, 1, ... until it fails.
template <typename Enumerate>
int ListNames(Table<wchar_t, wchar_t *> &out, Enumerate enumerate) {
    wchar_t name[512];
    int listed = 0;
    for (DWORD index = 0;; ++index) {
        if (enumerate(index, name) != ERROR_SUCCESS) break;
        AddCopy(out, name, wcsnlen(name, 512));
        ++listed;
    }
    return listed;
}

}  // namespace

LONG RegistryKey::WriteStringList(const wchar_t *name, Table<wchar_t, wchar_t *> &list) {
    return WriteList(*this, name, list);
}

LONG RegistryKey::WriteStringListA(const wchar_t *name, Table<char, char *> &list) {
    return WriteList(*this, name, list);
}

// A null list is written as the empty list.
LONG RegistryKey::WriteMultiString(const wchar_t *name, const wchar_t *list) {
    static const wchar_t kEmptyList[1] = {L'\0'};
    if (list == nullptr) list = kEmptyList;
    size_t units = 0;
    while (list[units] != L'\0') units += wcslen(list + units) + 1;
    units += 1;  // the final zero
    if (units > MAXDWORD / sizeof(wchar_t)) return ERROR_INVALID_PARAMETER;
    return WriteValue(name, reinterpret_cast<const BYTE *>(list),
                      static_cast<DWORD>(units * sizeof(wchar_t)), REG_BINARY);
}

// Every string that begins before the last unit is added, empty ones too; one that begins at the
// last unit only when it is not empty. A last string without its zero runs to the end of the data.
LONG RegistryKey::ReadStringList(const wchar_t *name, Table<wchar_t, wchar_t *> &out) const {
    std::unique_ptr<wchar_t[]> data;
    size_t units = 0;
    const LONG result = ReadList(*this, name, out, &data, &units);
    if (result != ERROR_SUCCESS) return result;
    string_list::WalkAllStrings(data.get(), units, [&](size_t start, size_t length) {
        AddCopy(out, data.get() + start, length);
    });
    return ERROR_SUCCESS;
}

// The walk ends at the first empty string or at the end of the data.
LONG RegistryKey::ReadStringListA(const wchar_t *name, Table<char, char *> &out) const {
    std::unique_ptr<char[]> data;
    size_t units = 0;
    const LONG result = ReadList(*this, name, out, &data, &units);
    if (result != ERROR_SUCCESS) return result;
    string_list::WalkUntilEmpty(data.get(), units, [&](size_t start, size_t length) {
        AddCopy(out, data.get() + start, length);
    });
    return ERROR_SUCCESS;
}

// The fallback read handle is listed only when the primary listed nothing.
LONG RegistryKey::EnumSubKeys(Table<wchar_t, wchar_t *> &out) const {
    auto listFrom = [&out](HKEY key) {
        return ListNames(out, [key](DWORD index, wchar_t *name) {
            return RegEnumKeyW(key, index, name, 512);
        });
    };
    int listed = 0;
    if (readKey != nullptr) listed = listFrom(readKey);
    if (listed == 0 && fallbackReadKey != nullptr) listFrom(fallbackReadKey);
    return ERROR_SUCCESS;
}

LONG RegistryKey::EnumValueNames(Table<wchar_t, wchar_t *> &out) const {
    auto listFrom = [&out](HKEY key) {
        return ListNames(out, [key](DWORD index, wchar_t *name) {
            DWORD capacity = 512;
            return RegEnumValueW(key, index, name, &capacity, nullptr, nullptr, nullptr, nullptr);
        });
    };
    int listed = 0;
    if (readKey != nullptr) listed = listFrom(readKey);
    if (listed == 0 && fallbackReadKey != nullptr) listFrom(fallbackReadKey);
    return ERROR_SUCCESS;
}

}  // namespace quorvant::registry
