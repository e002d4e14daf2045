// What the test process holds: open handles and private memory.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

// The handles this process has open (Wine 8 answers GetProcessHandleCount with 0): events apart from all others (sockets, keys, mutexes, threads,
// files). Wine and the thread library make some events lazily and keep them, one per thread that
// waits or per lock that was contended, so events are counted apart.
struct OpenHandles {
    unsigned long events = 0;
    unsigned long others = 0;
    bool operator==(const OpenHandles &other) const {
        return events == other.events && others == other.others;
    }
};
OpenHandles CountOpenHandles();

// The private bytes of this process now, and the peak that the system reports.
struct PrivateBytes {
    unsigned long long current = 0;
    unsigned long long peak = 0;
};
PrivateBytes ReadPrivateBytes();

// The highest private-byte figure seen while it runs: it samples every millisecond, since Wine 8
// reports no peak of its own (its peak is the current figure). Stop() before reading the result.
class PrivateBytesSampler {
public:
    PrivateBytesSampler();
    ~PrivateBytesSampler() { Stop(); }
    PrivateBytesSampler(const PrivateBytesSampler &) = delete;
    PrivateBytesSampler &operator=(const PrivateBytesSampler &) = delete;

    void Stop();
    // The highest of the samples and of the reported peak after the run.
    unsigned long long Highest() const { return highest_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long long> highest_{0};
    std::thread thread_;
};
