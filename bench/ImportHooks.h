// Counts and times calls that one loaded module makes through its import address table: each
// Reg* entry (advapi32 or kernel32) and each OutputDebugString entry is pointed at a wrapper that
// counts the call and adds its duration, then calls the real function. Calls made by other
// modules are not seen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

struct Tally {
    long long calls = 0;
    long long ticks = 0;  // QueryPerformanceCounter units spent inside the calls
};

struct ImportTally {
    Tally registry;
    Tally debugOutput;
    std::vector<long long> callsByFunction;  // indexed like HookedFunctionNames()
};

// Patches the module's import address table; gives the names of Reg* imports it could not hook
// (none expected). Unhook before the module is unloaded.
std::vector<std::string> HookImports(HMODULE module);
void UnhookImports();

const std::vector<const char *> &HookedFunctionNames();
void ResetTally();
ImportTally CurrentTally();

}  // namespace bench
