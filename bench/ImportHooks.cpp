/*
 * Counts and times the registry and debug-output calls of one module by redirecting its import
 * address table. HookImports saves each matching pointer and puts a typed wrapper in its slot; the
 * wrapper calls the saved pointer while a CallTimer adds the duration to global tallies.
 * ResetTally and CurrentTally bracket a measurement, and UnhookImports puts the saved pointers
 * back.
 */
#include "bench/ImportHooks.h"

#include <cstring>

namespace bench {
namespace {

Tally g_registry;
Tally g_debugOutput;

// One counter per wrapped function, in the order of the list below.
#define BENCH_REGISTRY_FUNCTIONS(X) \
    X(RegCreateKeyExW)              \
    X(RegCreateKeyW)                \
    X(RegOpenKeyExW)                \
    X(RegOpenKeyW)                  \
    X(RegQueryValueExW)             \
    X(RegQueryValueExA)             \
    X(RegGetValueW)                 \
    X(RegSetValueExW)               \
    X(RegSetValueExA)               \
    X(RegDeleteValueW)              \
    X(RegDeleteKeyW)                \
    X(RegDeleteTreeW)               \
    X(RegEnumKeyW)                  \
    X(RegEnumKeyExW)                \
    X(RegEnumValueW)                \
    X(RegQueryInfoKeyW)             \
    X(RegCopyTreeW)                 \
    X(RegCloseKey)                  \
    X(OutputDebugStringA)           \
    X(OutputDebugStringW)

// Generated from the same list as the hook table, so an id is also the index there and in the
// per-function counts. RegCreateKeyExW is 0, OutputDebugStringW is 19 and FunctionCount is 20.
enum FunctionId {
#define BENCH_ID(name) Id_##name,
    BENCH_REGISTRY_FUNCTIONS(BENCH_ID)
#undef BENCH_ID
    FunctionCount
};

bool IsDebugOutput(int id) { return id == Id_OutputDebugStringA || id == Id_OutputDebugStringW; }

long long g_byFunction[FunctionCount] = {};

// Times a call by its own lifetime. Counting in the destructor lets one wrapper body serve
// functions with a result and those that return void.
class CallTimer {
public:
    explicit CallTimer(int id) : id_(id) { QueryPerformanceCounter(&start_); }
    ~CallTimer() {
        LARGE_INTEGER end;
        QueryPerformanceCounter(&end);
        Tally &tally = IsDebugOutput(id_) ? g_debugOutput : g_registry;
        tally.ticks += end.QuadPart - start_.QuadPart;
        ++tally.calls;
        ++g_byFunction[id_];
    }

private:
    int id_;
    LARGE_INTEGER start_;
};

// The id is part of the type because functions can share a signature: RegCreateKeyW and
// RegOpenKeyW do, and without the id they would share one saved pointer.
template <int Id, typename Function>
struct Wrapper;

// Takes the function pointer type apart, so that the wrapper has exactly the parameters, result
// and calling convention its callers expect.
template <int Id, typename Result, typename... Args>
struct Wrapper<Id, Result(WINAPI *)(Args...)> {
    static inline Result(WINAPI *real)(Args...) = nullptr;
    static Result WINAPI Call(Args... args) {
        CallTimer timer(Id);
        return real(args...);
    }
};

struct HookEntry {
    const char *name;
    void *wrapper;
    void **real;
};

// The functions appear only as text and inside decltype, so this table does not itself import
// them.
const HookEntry kHooks[] = {
#define BENCH_ENTRY(name)                                                 \
    {#name, reinterpret_cast<void *>(&Wrapper<Id_##name, decltype(&name)>::Call), \
     reinterpret_cast<void **>(&Wrapper<Id_##name, decltype(&name)>::real)},
    BENCH_REGISTRY_FUNCTIONS(BENCH_ENTRY)
#undef BENCH_ENTRY
};

struct Patch {
    void **slot;
    void *original;
};
std::vector<Patch> g_patches;

void WriteSlot(void **slot, void *value) {
    DWORD old = 0;
    // Import slots are often on read-only pages, so the page is made writable for the store and
    // then gets its former protection back.
    VirtualProtect(slot, sizeof(void *), PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof(void *), old, &old);
}

}  // namespace

// The names are in id order, so position i here belongs to callsByFunction[i] in a tally.
const std::vector<const char *> &HookedFunctionNames() {
    static const std::vector<const char *> names = [] {
        std::vector<const char *> list;
        for (const HookEntry &entry : kHooks) list.push_back(entry.name);
        return list;
    }();
    return names;
}

// Returns, as dll!name, the imports with a matching prefix that have no wrapper, so that a caller
// can see what the tallies leave out. Unhook before hooking the same module again: a second pass
// would save the wrapper itself as the real function, and it would then call itself.
std::vector<std::string> HookImports(HMODULE module) {
    std::vector<std::string> unhooked;
    auto *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return unhooked;
    for (auto *import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        const char *dll = reinterpret_cast<const char *>(base + import->Name);
        // The loader overwrites the FirstThunk table with addresses, while the original table
        // still leads to the names. Both have the same order, so the two pointers advance
        // together.
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare, so it is neither hooked nor
            // reported.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char *name = reinterpret_cast<const char *>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData)->Name);
            if (std::strncmp(name, "Reg", 3) != 0 && std::strncmp(name, "OutputDebugString", 17) != 0) continue;
            const HookEntry *hook = nullptr;
            for (const HookEntry &entry : kHooks)
                if (std::strcmp(entry.name, name) == 0) hook = &entry;
            if (hook == nullptr) {
                unhooked.push_back(std::string(dll) + "!" + name);
                continue;
            }
            // The real pointer is stored before the slot changes, because a call can reach the
            // wrapper as soon as the slot points to it.
            void **slot = reinterpret_cast<void **>(&slots->u1.Function);
            *hook->real = *slot;
            g_patches.push_back({slot, *slot});
            WriteSlot(slot, hook->wrapper);
        }
    }
    return unhooked;
}

void UnhookImports() {
    // The wrappers keep their real pointers, so a call already inside one can still finish. With
    // the list cleared, a second call does nothing.
    for (const Patch &patch : g_patches) WriteSlot(patch.slot, patch.original);
    g_patches.clear();
}

void ResetTally() {
    g_registry = Tally{};
    g_debugOutput = Tally{};
    for (long long &count : g_byFunction) count = 0;
}

ImportTally CurrentTally() {
    // Returns copies, so later calls or a reset do not change a tally already taken.
    ImportTally tally;
    tally.registry = g_registry;
    tally.debugOutput = g_debugOutput;
    tally.callsByFunction.assign(g_byFunction, g_byFunction + FunctionCount);
    return tally;
}

}  // namespace bench
