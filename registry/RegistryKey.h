// One registry key, held as a primary and a fallback pair of read and write handles.
#pragma once

#include <windows.h>

#include "registry/Table.h"

namespace quorvant::registry {

class RegistryKey {
public:
    RegistryKey();
    RegistryKey(HKEY hive, const wchar_t *subKeyPath);
    RegistryKey(const RegistryKey &parent, const wchar_t *subKeyPath);
    RegistryKey(HKEY readHive, HKEY writeHive, HKEY fallbackReadHive, HKEY fallbackWriteHive,
                const wchar_t *subKeyPath);
    ~RegistryKey();

    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // Handle replacement: the slot keeps its handle when the platform call fails.
    LONG OpenRead(HKEY hive, const wchar_t *subKeyPath);
    LONG CreateWrite(HKEY hive, const wchar_t *subKeyPath);
    LONG OpenFallbackRead(HKEY hive, const wchar_t *subKeyPath);
    LONG CreateFallbackWrite(HKEY hive, const wchar_t *subKeyPath);

    // Reads: the primary read handle, then the fallback read handle when the primary fails.
    LONG QueryValue(const wchar_t *name, DWORD *type, BYTE *data, DWORD *size) const;
    template <typename T>
    LONG QueryValue(const wchar_t *name, T *data, DWORD *size) const {
        DWORD type = 0;
        return QueryValue(name, &type, reinterpret_cast<BYTE *>(data), size);
    }
    LONG QueryValueA(const wchar_t *name, DWORD *type, BYTE *data, DWORD *size) const;
    template <typename T>
    LONG QueryValueA(const wchar_t *name, T *data, DWORD *size) const {
        DWORD type = 0;
        return QueryValueA(name, &type, reinterpret_cast<BYTE *>(data), size);
    }

    // A new array holding exactly the stored bytes (no terminator added), owned by the caller and
    // released with delete[]; null on any failure.
    BYTE *ReadAlloc(const wchar_t *name, DWORD *size = nullptr) const;
    template <typename T>
    T *ReadAlloc(const wchar_t *name, DWORD *size = nullptr) const {
        return reinterpret_cast<T *>(ReadAlloc(name, size));
    }
    DWORD ReadDword(const wchar_t *name, DWORD defaultValue) const;
    ULONGLONG ReadQword(const wchar_t *name, ULONGLONG defaultValue) const;

    // Writes: the primary write handle; the fallback receives the value only when the primary
    // write fails, and otherwise loses its copy. ERROR_CANTWRITE without any write handle.
    LONG WriteValue(const wchar_t *name, const BYTE *data, DWORD size, DWORD type);
    LONG WriteValueA(const wchar_t *name, const BYTE *data, DWORD size, DWORD type);
    LONG WriteBinary(const wchar_t *name, const BYTE *data, DWORD size);
    LONG WriteDword(const wchar_t *name, DWORD value);
    LONG WriteQword(const wchar_t *name, ULONGLONG value);
    LONG WriteStringA(const wchar_t *name, const char *value);
    LONG WriteString(const wchar_t *name, const wchar_t *value);

    LONG DeleteValue(const wchar_t *name);
    LONG DeleteSubKey(const wchar_t *subKeyName);

    // String lists: one REG_BINARY value of zero-terminated strings and one more zero.
    LONG WriteStringList(const wchar_t *name, Table<wchar_t, wchar_t *> &list);
    LONG WriteStringListA(const wchar_t *name, Table<char, char *> &list);
    LONG WriteMultiString(const wchar_t *name, const wchar_t *list);
    LONG ReadStringList(const wchar_t *name, Table<wchar_t, wchar_t *> &out) const;
    LONG ReadStringListA(const wchar_t *name, Table<char, char *> &out) const;

    // Listings append heap copies of the names to out, in the registry's order; always 0.
    LONG EnumSubKeys(Table<wchar_t, wchar_t *> &out) const;
    LONG EnumValueNames(Table<wchar_t, wchar_t *> &out) const;

    // Combo-box history lists, stored in the wide string-list form.
    LONG SaveComboHistory(HWND comboBox, BOOL addEditText, int maxItems, size_t maxBytes,
                          const wchar_t *name);
    LONG LoadComboHistory(HWND comboBox, const wchar_t *name) const;

    // Whole trees, through plain handles.
    static LONG DeleteTree(HKEY parent, const wchar_t *subKey);
    static LONG CopyTree(HKEY source, HKEY destParent, const wchar_t *subKey);

private:
    HKEY readKey;
    HKEY fallbackReadKey;
    HKEY writeKey;
    HKEY fallbackWriteKey;
    wchar_t *subKey;

    friend struct RegistryKeyTestAccess;
};

}  // namespace quorvant::registry
