// The analytics event hit: one Measurement Protocol event, queued when no response comes.
#include "http/HttpRequest.h"
#include "reporting/PercentEncoding.h"
#include "reporting/ReportRequest.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

namespace {

// Encodes the value only; names go out as written, so they must be plain text already.
void AddEncoded(http::Request &request, const std::string &name, const std::string &value) {
    request.AddParam(name, PercentEncode(value));
}

}  // namespace

BOOL ReportingClient::SendAnalyticsEvent(std::string action, std::string category,
                                         CustomPairList customPairs) {
    // With a product key path the identifier is stored before the exchange, so a failed send and
    // its resend carry the same one.
    const std::string clientId = GetClientId();
    const std::string label = GetInstallDist();

    http::Request request = NewReportRequest(analyticsHost, analyticsPath);

    AddEncoded(request, "v", protocolVersion);
    AddEncoded(request, "t", "event");
    AddEncoded(request, "tid", trackingId);
    AddEncoded(request, "cid", clientId);
    AddEncoded(request, "ni", "1");
    AddEncoded(request, "an", installName);
    AddEncoded(request, "av", installVersion);
    AddEncoded(request, "ec", category);
    AddEncoded(request, "ea", action);
    AddEncoded(request, "el", label);
    AddEncoded(request, "ds", dataSource);
    // Numbering starts at 1, so a second pair of "b" and "2" gives cd2=b and cm2=2.
    int number = 1;
    for (const CustomPair &pair : customPairs) {
        AddEncoded(request, "cd" + std::to_string(number), pair.dimension);
        AddEncoded(request, "cm" + std::to_string(number), pair.metric);
        ++number;
    }

    const BOOL delivered = SendHttpRequest(analyticsHost, request);
    // Action and category are queued unencoded, because a resend comes back through this method
    // and is encoded here. The custom pairs are not stored.
    if (!delivered) AddPendingPost(DestinationAnalytics, action, category);
    return delivered;
}

}  // namespace quorvant::reporting
