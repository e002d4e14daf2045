// The install-conversion report: one POST signed with the SHA-1 of the shared key and its values.
#include <initializer_list>

#include "http/HttpRequest.h"
#include "reporting/ReportRequest.h"
#include "reporting/ReportingClient.h"
#include "sha1/Sha1.h"

namespace quorvant::reporting {

namespace {

// The format with each "%s" replaced by the next value, in order.
std::string FillFormat(const std::string &format, std::initializer_list<const std::string *> values) {
    std::string text;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%s") == 0 && next != values.end()) {
            text += **next++;
            ++i;
        } else {
            text.push_back(format[i]);
        }
    }
    return text;
}

}  // namespace

BOOL ReportingClient::SendConversion(std::string conversionType) {
    if (!ShouldSendConversion()) return FALSE;
    const std::string typeAsSent = testingEnabled != 0 ? "T " + conversionType : conversionType;
    const std::string clickId = GetInstallCode();
    if (clickId.empty()) return FALSE;

    std::string signedText = FillFormat(signatureFormat, {&conversionKey, &acValue, &clickId, &typeAsSent});
    const std::string signature = sha1::Sha1Hex(signedText);
    SecureZeroMemory(signedText.data(), signedText.size());  // it holds the shared key

    http::Request request = NewReportRequest(pixelHost, FillFormat(pixelPathFormat, {&signature}));
    request.AddParam("AC", acValue);
    request.AddParam("clickid", clickId);
    request.AddParam("conv_type", typeAsSent);

    const BOOL delivered = SendHttpRequest(pixelHost, request);
    if (!delivered) AddPendingPost(DestinationConversion, typeAsSent, "unknown");
    return delivered;
}

}  // namespace quorvant::reporting
