// Counts and times the registry calls of one loaded module: each advapi32 (or kernel32) Reg*
// entry of the module's import address table is pointed at a wrapper that counts the call and
// adds its duration, then calls the real function. Calls made by other modules are not seen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

struct RegistryTally {
    long long calls = 0;
    long long ticks = 0;                 // QueryPerformanceCounter units spent inside the calls
    std::vector<long long> callsByFunction;  // indexed like HookedFunctionNames()
};

// Patches the module's import address table; gives the names of Reg* imports it could not
// hook (none expected). Unhook before the module is unloaded.
std::vector<std::string> HookRegistryImports(HMODULE module);
void UnhookRegistryImports();

const std::vector<const char *> &HookedFunctionNames();
void ResetRegistryTally();
RegistryTally CurrentRegistryTally();

}  // namespace bench
