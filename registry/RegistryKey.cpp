/*
 * Reads, writes and deletes values under one registry path through up to four handles: a read and
 * a write handle, and a fallback for each. Constructors and the open methods fill these slots, and
 * a slot that could not be opened stays null. Queries try the primary read handle and then the
 * fallback; writes go to the primary and leave the value in the fallback only if the primary could
 * not take it. The read and write slots of a pair may hold the same handle, so code that closes or
 * replaces one must compare it with the other. Most results are Win32 error codes.
 */
#include "registry/RegistryKey.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>

namespace quorvant::registry {

namespace {

constexpr REGSAM kReadAccess = KEY_READ;
// Includes read access because a handle created for writing may also fill the read slot.
constexpr REGSAM kWriteAccess = KEY_READ | KEY_WRITE;

// The caller owns the copy and frees it with delete[]; a null path stays null.
wchar_t *CopyPath(const wchar_t *path) {
    if (path == nullptr) return nullptr;
    const size_t length = wcslen(path);
    wchar_t *copy = new wchar_t[length + 1];
    wmemcpy(copy, path, length + 1);
    return copy;
}

LONG OpenForRead(HKEY hive, const wchar_t *path, HKEY *key) {
    return RegOpenKeyExW(hive, path, 0, kReadAccess, key);
}

LONG CreateForWrite(HKEY hive, const wchar_t *path, HKEY *key) {
    return RegCreateKeyExW(hive, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr,
                           key, nullptr);
}

// Puts a new handle in a slot, closing the old one unless the pair's other slot shares it.
void ReplaceSlot(HKEY &slot, HKEY otherSlotOfPair, HKEY replacement) {
    // If both slots of a pair hold one handle, replacing the read slot leaves that handle open for
    // the write slot. When the write slot is replaced later, the two differ and the old handle is
    // closed.
    if (slot != nullptr && slot != otherSlotOfPair) RegCloseKey(slot);
    slot = replacement;
}

// A value name in the thread's ANSI code page, in a buffer of two bytes per wide character.
class NarrowName {
public:
    LONG Convert(const wchar_t *wide) {
        // The buffer stays null, so Get passes a null name on, which the registry takes as the
        // key's default value.
        if (wide == nullptr) return ERROR_SUCCESS;
        const size_t units = wcslen(wide) + 1;
        // Keeps the doubling and the casts to int in range. units counts the terminator, so it is
        // converted with the text: "Name" is 5 units and gets 10 bytes.
        if (units > static_cast<size_t>(INT_MAX / 2)) return ERROR_INVALID_PARAMETER;
        const int bytes = static_cast<int>(units * 2);
        buffer_.reset(new char[bytes]);
        if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide, static_cast<int>(units), buffer_.get(), bytes,
                                nullptr, nullptr) == 0) {
            const DWORD error = GetLastError();
            buffer_.reset();
            // A failed conversion must not look like success, even if the last error reads zero.
            return error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_NO_UNICODE_TRANSLATION;
        }
        return ERROR_SUCCESS;
    }
    const char *Get() const { return buffer_.get(); }

private:
    std::unique_ptr<char[]> buffer_;
};

// The primary read handle answers; the fallback read handle takes over after any failure,
// with the buffer size the caller gave. A size query without a buffer succeeds.
template <typename Query>
LONG QueryWithFallback(HKEY primary, HKEY fallback, BYTE *data, DWORD *size, Query query) {
    // A failed query may overwrite the size. If a 4-byte buffer meets a 16-byte value in the
    // primary, the size becomes 16, and the fallback would be told of room that is not there
    // unless 4 were put back.
    const DWORD givenSize = size != nullptr ? *size : 0;
    LONG result = query(primary);
    if (result != ERROR_SUCCESS && fallback != nullptr) {
        if (size != nullptr) *size = givenSize;
        result = query(fallback);
    }
    // Without a buffer the caller wants just the size, which has been filled in by then.
    if (result == ERROR_MORE_DATA && data == nullptr) result = ERROR_SUCCESS;
    return result;
}

// The primary write handle is written; the fallback loses its copy when that succeeded and
// receives the value when there is no primary or its write failed.
template <typename Set>
LONG WriteWithFallback(HKEY primary, HKEY fallback, const wchar_t *name, Set set) {
    // This is the result when neither write handle exists.
    LONG result = ERROR_CANTWRITE;
    // The fallback copy is removed only after this write has succeeded, so a failed write does not
    // cost the stored value. The result of that removal is not reported.
    if (primary != nullptr) result = set(primary);
    if (fallback != nullptr) {
        if (result == ERROR_SUCCESS)
            RegDeleteValueW(fallback, name);
        else
            result = set(fallback);
    }
    return result;
}

template <typename Fixed>
Fixed ReadFixed(const RegistryKey &key, const wchar_t *name, Fixed defaultValue) {
    Fixed value = 0;
    DWORD size = sizeof(value);
    // A value too long for Fixed fails with ERROR_MORE_DATA, so it too gives the default, unless
    // the fallback holds one that fits.
    if (key.QueryValue(name, &value, &size) != ERROR_SUCCESS) return defaultValue;
    // A shorter value fills the first bytes; the rest of the result is zero.
    if (size < sizeof(value))
        memset(reinterpret_cast<BYTE *>(&value) + size, 0, sizeof(value) - size);
    // A 4-byte value read as a ULONGLONG has size 4: the upper four bytes are cleared and the
    // number is unchanged.
    return value;
}

}  // namespace

// Starts with empty slots; the open and create methods can fill them later.
RegistryKey::RegistryKey()
    : readKey(nullptr), fallbackReadKey(nullptr), writeKey(nullptr), fallbackWriteKey(nullptr),
      subKey(nullptr) {}

RegistryKey::RegistryKey(HKEY hive, const wchar_t *subKeyPath)
    : readKey(nullptr), fallbackReadKey(nullptr), writeKey(nullptr), fallbackWriteKey(nullptr),
      subKey(CopyPath(subKeyPath)) {
    HKEY key = nullptr;
    // Creating also opens a key that exists. The one handle then serves both slots; where writing
    // is refused, the key is opened for reading alone and later writes return ERROR_CANTWRITE. The
    // fallback slots stay null.
    if (CreateForWrite(hive, subKeyPath, &key) == ERROR_SUCCESS) {
        writeKey = key;
        readKey = key;
    } else if (OpenForRead(hive, subKeyPath, &key) == ERROR_SUCCESS) {
        readKey = key;
    }
}

RegistryKey::RegistryKey(const RegistryKey &parent, const wchar_t *subKeyPath)
    : readKey(nullptr), fallbackReadKey(nullptr), writeKey(nullptr), fallbackWriteKey(nullptr),
      subKey(CopyPath(subKeyPath)) {
    // The child opens handles of its own and keeps none of the parent's, so it may outlive the
    // parent. The write keys come first, so a subkey that is missing there is created before the
    // read slots are filled.
    HKEY key = nullptr;
    if (parent.writeKey != nullptr && CreateForWrite(parent.writeKey, subKeyPath, &key) == ERROR_SUCCESS)
        writeKey = key;
    key = nullptr;
    if (parent.fallbackWriteKey != nullptr &&
        CreateForWrite(parent.fallbackWriteKey, subKeyPath, &key) == ERROR_SUCCESS)
        fallbackWriteKey = key;

    key = nullptr;
    // The write handle is shared only if the parent shared its own. With separate parent handles
    // the two may lie in different places, so the child has to be opened below the parent's read
    // key.
    if (writeKey != nullptr && parent.writeKey == parent.readKey)
        readKey = writeKey;
    else if (parent.readKey != nullptr && OpenForRead(parent.readKey, subKeyPath, &key) == ERROR_SUCCESS)
        readKey = key;

    key = nullptr;
    // The same rule for the fallback pair, decided independently: one pair may share a handle
    // while the other does not.
    if (fallbackWriteKey != nullptr && parent.fallbackWriteKey == parent.fallbackReadKey)
        fallbackReadKey = fallbackWriteKey;
    else if (parent.fallbackReadKey != nullptr &&
             OpenForRead(parent.fallbackReadKey, subKeyPath, &key) == ERROR_SUCCESS)
        fallbackReadKey = key;
}

RegistryKey::RegistryKey(HKEY readHive, HKEY writeHive, HKEY fallbackReadHive, HKEY fallbackWriteHive,
                         const wchar_t *subKeyPath)
    : readKey(nullptr), fallbackReadKey(nullptr), writeKey(nullptr), fallbackWriteKey(nullptr),
      subKey(CopyPath(subKeyPath)) {
    // The four opens are independent and their results are not checked; one that fails leaves its
    // slot null and the others are still tried.
    OpenRead(readHive, subKeyPath);
    CreateWrite(writeHive, subKeyPath);
    OpenFallbackRead(fallbackReadHive, subKeyPath);
    CreateFallbackWrite(fallbackWriteHive, subKeyPath);
}

RegistryKey::~RegistryKey() {
    if (readKey != nullptr) RegCloseKey(readKey);
    if (fallbackReadKey != nullptr) RegCloseKey(fallbackReadKey);
    // A handle shared by both slots was closed through the read slot above, and closing it again
    // could hit an unrelated handle that has reused its number.
    if (writeKey != nullptr && writeKey != readKey) RegCloseKey(writeKey);
    if (fallbackWriteKey != nullptr && fallbackWriteKey != fallbackReadKey) RegCloseKey(fallbackWriteKey);
    delete[] subKey;
}

LONG RegistryKey::OpenRead(HKEY hive, const wchar_t *subKeyPath) {
    HKEY key = nullptr;
    const LONG result = OpenForRead(hive, subKeyPath, &key);
    // On failure the slot keeps its earlier handle, so the object stays as usable as before; the
    // three methods below do the same.
    if (result != ERROR_SUCCESS) return result;
    ReplaceSlot(readKey, writeKey, key);
    return ERROR_SUCCESS;
}

LONG RegistryKey::CreateWrite(HKEY hive, const wchar_t *subKeyPath) {
    HKEY key = nullptr;
    const LONG result = CreateForWrite(hive, subKeyPath, &key);
    if (result != ERROR_SUCCESS) return result;
    ReplaceSlot(writeKey, readKey, key);
    return ERROR_SUCCESS;
}

LONG RegistryKey::OpenFallbackRead(HKEY hive, const wchar_t *subKeyPath) {
    HKEY key = nullptr;
    const LONG result = OpenForRead(hive, subKeyPath, &key);
    if (result != ERROR_SUCCESS) return result;
    ReplaceSlot(fallbackReadKey, fallbackWriteKey, key);
    return ERROR_SUCCESS;
}

LONG RegistryKey::CreateFallbackWrite(HKEY hive, const wchar_t *subKeyPath) {
    HKEY key = nullptr;
    const LONG result = CreateForWrite(hive, subKeyPath, &key);
    if (result != ERROR_SUCCESS) return result;
    ReplaceSlot(fallbackWriteKey, fallbackReadKey, key);
    return ERROR_SUCCESS;
}

LONG RegistryKey::QueryValue(const wchar_t *name, DWORD *type, BYTE *data, DWORD *size) const {
    // A null primary handle makes the query fail, which brings in the fallback as for any other
    // error.
    return QueryWithFallback(readKey, fallbackReadKey, data, size, [&](HKEY key) {
        return RegQueryValueExW(key, name, nullptr, type, data, size);
    });
}

LONG RegistryKey::QueryValueA(const wchar_t *name, DWORD *type, BYTE *data, DWORD *size) const {
    NarrowName narrow;
    const LONG converted = narrow.Convert(name);
    if (converted != ERROR_SUCCESS) return converted;
    // The ANSI call also returns string data as narrow text, so the size counts bytes of that
    // text.
    return QueryWithFallback(readKey, fallbackReadKey, data, size, [&](HKEY key) {
        return RegQueryValueExA(key, narrow.Get(), nullptr, type, data, size);
    });
}

BYTE *RegistryKey::ReadAlloc(const wchar_t *name, DWORD *size) const {
    DWORD ownSize = 0;
    if (size == nullptr) size = &ownSize;
    *size = 0;

    // Remembers which handle gave the size, so that the data is read from the same key.
    HKEY source = readKey;
    LONG result = RegQueryValueExW(source, name, nullptr, nullptr, nullptr, size);
    if (result != ERROR_SUCCESS && fallbackReadKey != nullptr) {
        source = fallbackReadKey;
        *size = 0;
        result = RegQueryValueExW(source, name, nullptr, nullptr, nullptr, size);
    }
    if (result != ERROR_SUCCESS) {
        *size = 0;
        return nullptr;
    }

    // An empty value still gives a non-null block, with size 0, which tells it apart from a
    // failure.
    std::unique_ptr<BYTE[]> data(new BYTE[*size]);
    DWORD type = 0;
    // Fails, among other cases, when the value has grown since its size was asked; there is no
    // second try.
    if (RegQueryValueExW(source, name, nullptr, &type, data.get(), size) != ERROR_SUCCESS) {
        *size = 0;
        return nullptr;
    }
    // The caller must free the block with delete[]. It holds the bytes as stored, with no
    // terminator added to text that lacks one.
    return data.release();
}

DWORD RegistryKey::ReadDword(const wchar_t *name, DWORD defaultValue) const {
    return ReadFixed<DWORD>(*this, name, defaultValue);
}

ULONGLONG RegistryKey::ReadQword(const wchar_t *name, ULONGLONG defaultValue) const {
    return ReadFixed<ULONGLONG>(*this, name, defaultValue);
}

LONG RegistryKey::WriteValue(const wchar_t *name, const BYTE *data, DWORD size, DWORD type) {
    return WriteWithFallback(writeKey, fallbackWriteKey, name, [&](HKEY key) {
        return RegSetValueExW(key, name, 0, type, data, size);
    });
}

LONG RegistryKey::WriteValueA(const wchar_t *name, const BYTE *data, DWORD size, DWORD type) {
    NarrowName narrow;
    const LONG converted = narrow.Convert(name);
    if (converted != ERROR_SUCCESS) return converted;
    // The narrow name serves the write, while the fallback's copy is deleted by the wide name.
    return WriteWithFallback(writeKey, fallbackWriteKey, name, [&](HKEY key) {
        return RegSetValueExA(key, narrow.Get(), 0, type, data, size);
    });
}

LONG RegistryKey::WriteBinary(const wchar_t *name, const BYTE *data, DWORD size) {
    return WriteValue(name, data, size, REG_BINARY);
}

LONG RegistryKey::WriteDword(const wchar_t *name, DWORD value) {
    return WriteValue(name, reinterpret_cast<const BYTE *>(&value), sizeof(value), REG_DWORD);
}

LONG RegistryKey::WriteQword(const wchar_t *name, ULONGLONG value) {
    return WriteValue(name, reinterpret_cast<const BYTE *>(&value), sizeof(value), REG_QWORD);
}

// A null text is written as the empty text.
LONG RegistryKey::WriteStringA(const wchar_t *name, const char *value) {
    if (value == nullptr) value = "";
    // The terminator is part of the stored data: "abc" takes 4 bytes.
    const size_t bytes = strlen(value) + 1;
    if (bytes > MAXDWORD) return ERROR_INVALID_PARAMETER;
    return WriteValueA(name, reinterpret_cast<const BYTE *>(value), static_cast<DWORD>(bytes), REG_SZ);
}

LONG RegistryKey::WriteString(const wchar_t *name, const wchar_t *value) {
    if (value == nullptr) value = L"";
    const size_t units = wcslen(value) + 1;
    // Checked in units, before the multiplication below could pass a DWORD. "abc" is 4 units and
    // is stored as 8 bytes.
    if (units > MAXDWORD / sizeof(wchar_t)) return ERROR_INVALID_PARAMETER;
    return WriteValue(name, reinterpret_cast<const BYTE *>(value),
                      static_cast<DWORD>(units * sizeof(wchar_t)), REG_SZ);
}

LONG RegistryKey::DeleteValue(const wchar_t *name) {
    // Both copies have to go, or a later read would find the value in the fallback again. Only the
    // primary's result is returned.
    if (fallbackWriteKey != nullptr) RegDeleteValueW(fallbackWriteKey, name);
    return RegDeleteValueW(writeKey, name);
}

// The platform deletes the key itself for an empty name: that is refused here.
LONG RegistryKey::DeleteSubKey(const wchar_t *subKeyName) {
    if (subKeyName == nullptr || *subKeyName == L'\0') return ERROR_INVALID_PARAMETER;
    // RegDeleteKeyW refuses a key that still has subkeys, so nested keys must be deleted from the
    // innermost outward. As with values, the fallback's result is not reported.
    if (fallbackWriteKey != nullptr) RegDeleteKeyW(fallbackWriteKey, subKeyName);
    return RegDeleteKeyW(writeKey, subKeyName);
}

}  // namespace quorvant::registry
