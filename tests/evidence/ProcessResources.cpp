/*
 * Measures what the current process holds, so that a test can compare the figures before and after
 * a call. Handles are counted by probing possible values one by one and asking ntdll for the type
 * of each open one. Memory is read on demand, or by a sampling thread whose result is complete
 * once it has been stopped.
 */
#include "tests/evidence/ProcessResources.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using QueryObject = LONG(WINAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// OBJECT_TYPE_INFORMATION begins with the type's name.
struct TypeName {
    // Both lengths are in bytes, not characters.
    USHORT length;
    USHORT maximumLength;
    const wchar_t *buffer;
};

template <typename Function>
Function NtFunction(const char *name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// Information class 2 asks for the object's type. The name's length of 10 is five two-byte
// characters. A handle whose query fails counts as no event.
bool IsEvent(QueryObject query, USHORT value) {
    alignas(8) char info[512] = {};
    ULONG length = 0;
    if (query(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), 2, info, sizeof(info),
              &length) != 0)
        return false;
    const TypeName *name = reinterpret_cast<const TypeName *>(info);
    return name->buffer != nullptr && name->length == 10 &&
           std::wstring(name->buffer, 5) == L"Event";
}

}  // namespace

// Walks the handle values of this process. The system-wide handle list is not used: asking for
// it while other processes start and end can bring down Wine 8's server.
OpenHandles CountOpenHandles() {
    OpenHandles counts;
    auto query = NtFunction<QueryObject>("NtQueryObject");
    if (query == nullptr) return counts;
    // Handle values are multiples of four; a value that is not open fails GetHandleInformation and
    // is skipped.
    for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        if (!GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) continue;
        if (IsEvent(query, static_cast<USHORT>(value)))
            ++counts.events;
        else
            ++counts.others;
    }
    return counts;
}

PrivateBytes ReadPrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    PrivateBytes bytes;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof(counters)))
        return bytes;
    // Wine 8 leaves PrivateUsage at 0; its PagefileUsage is the private (anonymous) memory.
    bytes.current = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    // This peak covers the whole life of the process, so a caller must subtract an earlier
    // reading.
    bytes.peak = counters.PeakPagefileUsage;
    return bytes;
}

PrivateBytesSampler::PrivateBytesSampler() {
    // Set before the thread starts, so the two never write at once.
    highest_ = ReadPrivateBytes().current;
    thread_ = std::thread([this] {
        while (!stop_) {
            const unsigned long long now = ReadPrivateBytes().current;
            if (now > highest_) highest_ = now;
            Sleep(1);
        }
    });
}

// A second call, such as the destructor's, finds no joinable thread and returns. The flag must be
// set before the join, or the loop would not end. The last reading adds a peak that fell between
// two samples.
void PrivateBytesSampler::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    const PrivateBytes last = ReadPrivateBytes();
    highest_ = std::max({highest_.load(), last.current, last.peak});
}

