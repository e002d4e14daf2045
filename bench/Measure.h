// Timing and process-usage helpers of the bench.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

inline long long Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline double Microseconds(long long ticks) {
    static const double perTick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e6 / static_cast<double>(frequency.QuadPart);
    }();
    return static_cast<double>(ticks) * perTick;
}

inline double Median(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 != 0 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2.0;
}

// Microseconds that one run of the function takes.
template <typename Function>
double TimeOnce(Function &&function) {
    const long long start = Now();
    function();
    return Microseconds(Now() - start);
}

struct ProcessUsage {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

ProcessUsage CurrentUsage();

}  // namespace bench
