// The exact requests the reporting client puts on the wire, built independently for comparison
// with what a LoopbackPeer received.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackPeer.h"

// An analytics event hit in category "ce_cycle" without custom pairs; the texts are given as they
// go on the wire (already encoded). The tracking ID is the production one.
std::string AnalyticsRequest(const std::string &an, const std::string &av, const std::string &action,
                             const std::string &label, const std::string &cid);

// A signed install-conversion report of the test build, testing off.
std::string ConversionRequest(const std::string &clickId, const std::string &conversionType);

// The value of "cid" in an analytics request, or "" when there is none.
std::string ClientIdOf(const std::string &request);

// Which endpoint each request of a debugger trace went to, in order: "analytics" or "conversion".
std::vector<std::string> SendOrder(const std::string &trace);

// Records which of two peers receives its next request first: start it before the reports go out.
class ArrivalOrder {
public:
    ArrivalOrder(const LoopbackPeer &analytics, const LoopbackPeer &conversion);
    ~ArrivalOrder();
    ArrivalOrder(const ArrivalOrder &) = delete;
    ArrivalOrder &operator=(const ArrivalOrder &) = delete;

    // Call once the reports are out: "analytics" and "conversion" in the order their requests
    // arrived; an entry is missing when its request did not come.
    std::vector<std::string> Wait();

private:
    void WaitFor(const LoopbackPeer &peer, size_t count, const char *name);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> order_;
    std::thread analytics_;
    std::thread conversion_;
};
