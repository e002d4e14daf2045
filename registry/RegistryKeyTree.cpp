// Deletion and copying of whole key trees through plain registry handles.
#include "registry/RegistryKey.h"

#include <cwchar>
#include <memory>

#include "registry/HeapBlock.h"
#include "registry/Table.h"
#include "registry/UniqueKey.h"

namespace quorvant::registry {

namespace {

// Name buffers hold the longest key name (255) with room to spare; longer value names fail.
constexpr DWORD kNameCapacity = 261;

}  // namespace

LONG RegistryKey::DeleteTree(HKEY parent, const wchar_t *subKey) {
    // A null name would open parent itself, delete all its subkeys, then fail on parent.
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    UniqueKey hkeySub;
    // Not RegOpenKeyW: for an empty name it hands back parent itself, which is closed below.
    LONG result = RegOpenKeyExW(parent, subKey, 0, MAXIMUM_ALLOWED, hkeySub.put());
    if (result != ERROR_SUCCESS) return result;

    // Every name is collected before the first deletion, so deletions never shift the listing.
    Table<wchar_t, wchar_t *> tKeys(32, DeleteTableItem);
    tKeys.SetOwnsItems(TRUE);
    wchar_t szKey[kNameCapacity];
    for (DWORD index = 0; RegEnumKeyW(hkeySub.get(), index, szKey, kNameCapacity) == ERROR_SUCCESS;
         ++index) {
        const size_t length = wcslen(szKey) + 1;
        std::unique_ptr<wchar_t[]> copy(new wchar_t[length]);
        wmemcpy(copy.get(), szKey, length);
        tKeys.Add(copy.get());
        copy.release();
    }

    // A subkey left behind makes the deletion of this key fail, and that failure is the result.
    for (int i = 0; i < tKeys.GetCount(); ++i) DeleteTree(hkeySub.get(), tKeys.GetAt(i));
    hkeySub.reset();
    return RegDeleteKeyW(parent, subKey);
}

LONG RegistryKey::CopyTree(HKEY source, HKEY destParent, const wchar_t *subKey) {
    HKEY TrgSubKey = nullptr;
    LONG result = RegCreateKeyExW(destParent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &TrgSubKey, nullptr);
    if (result != ERROR_SUCCESS) return result;

    wchar_t ValName[kNameCapacity];
    wchar_t KeyName[kNameCapacity];
    HeapBlock Buff;
    DWORD BuffSize = 0;
    DWORD VarType = 0;
    DWORD valueIndex = 0;
    DWORD keyIndex = 0;

    // Each pass copies the value at the value index; only when none is left does it copy one
    // subkey. So all values of a key are copied before its subkeys.
    for (;;) {
        DWORD nameLength = kNameCapacity;
        BuffSize = 0;
        result = RegEnumValueW(source, valueIndex, ValName, &nameLength, nullptr, &VarType, nullptr,
                               &BuffSize);
        if (result == ERROR_SUCCESS) {
            // Two bytes beyond the data are set non-zero: RegSetValueExW reads the unit after
            // string data and adds a terminator the data lacks when that unit is zero.
            if (BuffSize > MAXDWORD - sizeof(wchar_t)) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            Buff.Allocate(BuffSize + sizeof(wchar_t));
            if (Buff.Get() == nullptr) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            nameLength = kNameCapacity;
            result = RegEnumValueW(source, valueIndex, ValName, &nameLength, nullptr, &VarType,
                                   Buff.Get(), &BuffSize);
            // A value deleted since the size query: the next pass finds what is left.
            if (result == ERROR_NO_MORE_ITEMS) continue;
            if (result != ERROR_SUCCESS) break;
            Buff.Get()[BuffSize] = 0xFF;
            Buff.Get()[BuffSize + 1] = 0xFF;
            result = RegSetValueExW(TrgSubKey, ValName, 0, VarType, Buff.Get(), BuffSize);
            if (result != ERROR_SUCCESS) break;
            ++valueIndex;
            continue;
        }
        if (result != ERROR_NO_MORE_ITEMS) break;
        Buff.Free();

        // Copying a key into itself through the same handle puts the destination among the
        // source's subkeys: every subkey whose name leads the destination path is skipped.
        for (;;) {
            DWORD keyLength = kNameCapacity;
            FILETIME lastWrite;
            result = RegEnumKeyExW(source, keyIndex, KeyName, &keyLength, nullptr, nullptr, nullptr,
                                   &lastWrite);
            ++keyIndex;
            if (result == ERROR_SUCCESS && source == destParent && subKey != nullptr &&
                _wcsnicmp(KeyName, subKey, wcslen(KeyName)) == 0)
                continue;
            break;
        }
        if (result != ERROR_SUCCESS) break;

        HKEY SrcSubKey = nullptr;
        result = RegOpenKeyExW(source, KeyName, 0, KEY_ALL_ACCESS, &SrcSubKey);
        if (result != ERROR_SUCCESS) break;
        result = CopyTree(SrcSubKey, TrgSubKey, KeyName);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(SrcSubKey);
            break;
        }
        result = RegCloseKey(SrcSubKey);
        if (result != ERROR_SUCCESS) break;
    }

    Buff.Free();
    RegCloseKey(TrgSubKey);
    return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
}

}  // namespace quorvant::registry
