/*
 * Turns a pointer-sized argument into an owned string, so the result outlives both the caller's
 * buffer and the resource lookup.
 */
#include "text/TextArgument.h"

#include <cstdint>

#include "text/Text.h"

namespace quorvant::text {
namespace {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    // An address inside this code selects its own module even when that is a DLL; the reference
    // count stays unchanged, so no FreeLibrary is due.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LoadModuleString), &module);
    return module;
}

bool IsResourceId(const void *argument) {
    // 0xFFFF shifts to 0 and counts as an id; 0x10000 shifts to 1 and is a pointer.
    return (reinterpret_cast<std::uintptr_t>(argument) >> 16) == 0;
}

UINT ResourceId(const void *argument) {
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(argument));
}

}  // namespace

std::wstring LoadModuleString(UINT id) {
    const wchar_t *entry = nullptr;
    // With a buffer size of 0 LoadStringW hands out a read-only pointer to the entry.
    const int length = LoadStringW(ThisModule(), id, reinterpret_cast<LPWSTR>(&entry), 0);
    if (length <= 0 || entry == nullptr) return {};
    // Table entries are length-counted, not zero-terminated, so the length must bound the copy.
    return std::wstring(entry, static_cast<size_t>(length));
}

std::string NarrowArgument(const char *argument) {
    // Null has to go first, since IsResourceId would also accept it, as id 0.
    if (argument == nullptr) return {};
    if (IsResourceId(argument)) return ToNarrow(LoadModuleString(ResourceId(argument)));
    return argument;
}

std::wstring WideArgument(const wchar_t *argument) {
    if (argument == nullptr) return {};
    if (IsResourceId(argument)) return LoadModuleString(ResourceId(argument));
    return argument;
}

}  // namespace quorvant::text
