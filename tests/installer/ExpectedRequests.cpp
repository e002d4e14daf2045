#include "tests/installer/ExpectedRequests.h"

#include <functional>

#include "TestSettings.h"
#include "tests/support/ReferenceSha1.h"
#include "tests/support/ReportingFixture.h"

std::string AnalyticsRequest(const std::string &an, const std::string &av, const std::string &action,
                             const std::string &label, const std::string &cid) {
    HitFields fields;
    fields.cid = cid;
    fields.an = an;
    fields.av = av;
    fields.ec = "ce_cycle";
    fields.ea = action;
    fields.el = label;
    return ExpectedHit(HitBody(fields));
}

std::string ConversionRequest(const std::string &clickId, const std::string &conversionType) {
    const std::string values = "AC=tarvel_systems&clickid=" + clickId + "&conv_type=" + conversionType;
    const std::string signature = ReferenceSha1(TEST_CONVERSION_KEY + values);
    return ExpectedRequest(TEST_CONVERSION_HOST, "/?psh=" + signature, values);
}

std::string ClientIdOf(const std::string &request) {
    size_t at = request.find("&cid=");
    if (at == std::string::npos) return "";
    at += 5;
    return request.substr(at, request.find('&', at) - at);
}

std::vector<std::string> SendOrder(const std::string &trace) {
    std::vector<std::string> order;
    for (size_t at = trace.find("POST /"); at != std::string::npos; at = trace.find("POST /", at + 1)) {
        order.push_back(trace.compare(at, 14, "POST /collect ") == 0 ? "analytics" : "conversion");
    }
    return order;
}

// The reporting client sends one report, waits for its answer, then sends the next, and a peer
// records a request before it answers: the second arrival comes well after the first one wakes
// its waiter.
ArrivalOrder::ArrivalOrder(const LoopbackPeer &analytics, const LoopbackPeer &conversion) {
    const size_t analyticsCount = analytics.RequestCount() + 1;
    const size_t conversionCount = conversion.RequestCount() + 1;
    analytics_ = std::thread(&ArrivalOrder::WaitFor, this, std::cref(analytics), analyticsCount,
                             "analytics");
    conversion_ = std::thread(&ArrivalOrder::WaitFor, this, std::cref(conversion), conversionCount,
                              "conversion");
}

ArrivalOrder::~ArrivalOrder() { Wait(); }

void ArrivalOrder::WaitFor(const LoopbackPeer &peer, size_t count, const char *name) {
    for (;;) {
        bool arrived = peer.WaitForRequests(count, 20);
        if (!arrived && stop_) arrived = peer.RequestCount() >= count;  // came just before the stop
        if (arrived) {
            std::lock_guard<std::mutex> lock(mutex_);
            order_.push_back(name);
            return;
        }
        if (stop_) return;
    }
}

std::vector<std::string> ArrivalOrder::Wait() {
    stop_ = true;
    if (analytics_.joinable()) analytics_.join();
    if (conversion_.joinable()) conversion_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
}
