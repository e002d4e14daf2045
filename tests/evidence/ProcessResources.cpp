#include "tests/evidence/ProcessResources.h"

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// SystemHandleInformation (16) of NtQuerySystemInformation.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry handles[1];
};
using QuerySystemInformation = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);

using QueryObject = LONG(WINAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// OBJECT_TYPE_INFORMATION begins with the type's name.
struct TypeName {
    USHORT length;
    USHORT maximumLength;
    const wchar_t *buffer;
};

template <typename Function>
Function NtFunction(const char *name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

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

OpenHandles CountOpenHandles() {
    OpenHandles counts;
    auto list = NtFunction<QuerySystemInformation>("NtQuerySystemInformation");
    auto query = NtFunction<QueryObject>("NtQueryObject");
    if (list == nullptr || query == nullptr) return counts;
    std::vector<char> buffer(1 << 20);
    for (int attempt = 0; attempt < 6; ++attempt) {
        ULONG needed = 0;
        if (list(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) == 0) {
            const auto *handles = reinterpret_cast<const SystemHandleList *>(buffer.data());
            for (ULONG i = 0; i < handles->count; ++i) {
                if (handles->handles[i].ownerPid != GetCurrentProcessId()) continue;
                if (IsEvent(query, handles->handles[i].value))
                    ++counts.events;
                else
                    ++counts.others;
            }
            return counts;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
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
    bytes.peak = counters.PeakPagefileUsage;
    return bytes;
}

PrivateBytesSampler::PrivateBytesSampler() {
    highest_ = ReadPrivateBytes().current;
    thread_ = std::thread([this] {
        while (!stop_) {
            const unsigned long long now = ReadPrivateBytes().current;
            if (now > highest_) highest_ = now;
            Sleep(1);
        }
    });
}

void PrivateBytesSampler::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    const PrivateBytes last = ReadPrivateBytes();
    highest_ = std::max({highest_.load(), last.current, last.peak});
}

