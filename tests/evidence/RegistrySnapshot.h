// The whole (private) HKEY_CURRENT_USER as data, to prove what a call changed and what it left alone.
#pragma once

#include "tests/support/ReadOnlyKey.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

struct RegistryValue {
    DWORD type = 0;
    std::string bytes;
    bool operator==(const RegistryValue &other) const {
        return type == other.type && bytes == other.bytes;
    }
};

// Every key under HKEY_CURRENT_USER (by path) with its values (by name).
using RegistrySnapshot = std::map<std::wstring, std::map<std::wstring, RegistryValue>>;

RegistrySnapshot TakeRegistrySnapshot();

// One line per key added or removed and per value added, removed or changed, leaving out every
// key at or below one of the given paths (compared without regard to case).
std::vector<std::string> RegistryChanges(const RegistrySnapshot &before, const RegistrySnapshot &after,
                                         const std::vector<std::wstring> &mayChange);

