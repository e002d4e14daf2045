// The exact requests the reporting client puts on the wire, built independently for comparison
// with what a LoopbackPeer received.
#pragma once

#include <string>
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

// The order in which two peers received their requests from a point on, by their arrival numbers.
class ArrivalOrder {
public:
    // From the requests that came after this construction on.
    ArrivalOrder(const LoopbackPeer &analytics, const LoopbackPeer &conversion);

    // "analytics" or "conversion" for each of those requests, in the order they arrived.
    std::vector<std::string> Arrivals() const;

private:
    const LoopbackPeer &analytics_;
    const LoopbackPeer &conversion_;
    size_t analyticsFrom_;
    size_t conversionFrom_;
};
