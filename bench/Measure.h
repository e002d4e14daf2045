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

// The value below which the fraction of the samples lies, interpolated between the two nearest
// ranks (0.5 gives the median).
inline double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const double rank = fraction * static_cast<double>(samples.size() - 1);
    const size_t below = static_cast<size_t>(rank);
    if (below + 1 >= samples.size()) return samples.back();
    return samples[below] + (rank - static_cast<double>(below)) * (samples[below + 1] - samples[below]);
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
