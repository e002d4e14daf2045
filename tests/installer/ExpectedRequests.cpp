/*
 * Builds the requests a test expects as exact strings and works out the order in which requests
 * went out. Expected bodies are assembled here from plain values, with the conversion signature
 * from a reference SHA-1. Order comes from two sources: the text of a trace, or two live peers.
 * For the peers, ArrivalOrder must be constructed before the action under test, because it notes
 * how many requests each peer already has and later merges just the newer ones.
 */
#include "tests/installer/ExpectedRequests.h"

#include <algorithm>
#include <utility>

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
    // The hash covers the key followed directly by the same text that is sent as the body, so
    // changing the order of the fields changes the signature too.
    const std::string signature = ReferenceSha1(TEST_CONVERSION_KEY + values);
    return ExpectedRequest(TEST_CONVERSION_HOST, "/?psh=" + signature, values);
}

std::string ClientIdOf(const std::string &request) {
    size_t at = request.find("&cid=");
    if (at == std::string::npos) return "";
    at += 5;
    // When "cid" is the last field, find gives npos and the huge count makes substr run to the
    // end.
    return request.substr(at, request.find('&', at) - at);
}

std::vector<std::string> SendOrder(const std::string &trace) {
    std::vector<std::string> order;
    for (size_t at = trace.find("POST /"); at != std::string::npos; at = trace.find("POST /", at + 1)) {
        // The 14 characters include the space after the path, so a longer path such as
        // "/collection" counts as "conversion".
        order.push_back(trace.compare(at, 14, "POST /collect ") == 0 ? "analytics" : "conversion");
    }
    return order;
}

ArrivalOrder::ArrivalOrder(const LoopbackPeer &analytics, const LoopbackPeer &conversion)
    : analytics_(analytics),
      conversion_(conversion),
      analyticsFrom_(analytics.RequestCount()),
      conversionFrom_(conversion.RequestCount()) {}

std::vector<std::string> ArrivalOrder::Arrivals() const {
    std::vector<std::pair<unsigned long long, const char *>> arrivals;
    auto add = [&](const LoopbackPeer &peer, size_t from, const char *name) {
        const std::vector<unsigned long long> numbers = peer.ArrivalNumbers();
        for (size_t i = from; i < numbers.size(); ++i) arrivals.emplace_back(numbers[i], name);
    };
    add(analytics_, analyticsFrom_, "analytics");
    add(conversion_, conversionFrom_, "conversion");
    // Pairs sort by number first, which merges the two lists as long as both peers number their
    // arrivals from one sequence.
    std::sort(arrivals.begin(), arrivals.end());
    std::vector<std::string> order;
    for (const auto &arrival : arrivals) order.push_back(arrival.second);
    return order;
}
