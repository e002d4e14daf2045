// A key under HKEY_CURRENT_USER (created when missing) that may be read but not written: its access
// list allows reading only, from MakeReadOnly on, until the object goes, when full access is put
// back so that the private HKEY_CURRENT_USER can be deleted.
#pragma once

#include <windows.h>

#include <string>

class ReadOnlyKey {
public:
    // readOnlyNow false: the key stays writable until MakeReadOnly, so values can be put in first.
    explicit ReadOnlyKey(const std::wstring &path, bool readOnlyNow = true);
    ~ReadOnlyKey();
    ReadOnlyKey(const ReadOnlyKey &) = delete;
    ReadOnlyKey &operator=(const ReadOnlyKey &) = delete;

    void MakeReadOnly();

private:
    void SetAccessList(const wchar_t *descriptor);
    HKEY key_ = nullptr;
};
