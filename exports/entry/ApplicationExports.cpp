// The exports an application calls. Each builds one reporting client, runs its operation and
// returns 1 whatever became of the report.
#include <memory>
#include <new>

#include "QuorvantDLL.h"
#include "exports/ReportingConfig.h"
#include "reporting/ReportingClient.h"
#include "text/TextArgument.h"

namespace {

using quorvant::exports::BuildCustomPairList;
using quorvant::reporting::CustomPairList;
using quorvant::reporting::ReportingClient;
using quorvant::text::NarrowArgument;

// Also returned for a null configuration and after an exception, so a caller cannot tell these
// from a report that was sent.
constexpr int kDone = 1;

// Nothing may escape into the caller's C frames; a null configuration does nothing.
template <typename Operation>
int RunReport(const ReportingConfig *config, Operation operation) {
    if (config == nullptr) return kDone;
    // The operation builds its client and converts its arguments inside this block, so an
    // exception from either is caught too, and unwinding destroys the client before the return.
    try {
        operation(*config);
    } catch (...) {
    }
    return kDone;
}

}  // namespace

// The lambda may capture the arguments by reference because RunReport runs it before returning.
// The caller's strings, record and arrays must stay valid until then.
extern "C" int __cdecl fnSendGoogleAnalytics(const char *eventAction, const char *eventCategory,
                                             const ReportingConfig *config) {
    return RunReport(config, [&](const ReportingConfig &record) {
        // Built before the client, so if reading the pairs throws, no client is created and
        // nothing is sent.
        CustomPairList pairs = BuildCustomPairList(record);
        auto client = std::make_unique<ReportingClient>(&record);
        client->SendAnalyticsEvent(NarrowArgument(eventAction),
                                   NarrowArgument(eventCategory), pairs);
    });
}

// Does not read the record's pair arrays here; the client gets the record's address and the
// conversion type as narrow text.
extern "C" int __cdecl fnSendIronSource(const char *conversionType, const ReportingConfig *config) {
    return RunReport(config, [&](const ReportingConfig &record) {
        auto client = std::make_unique<ReportingClient>(&record);
        client->SendConversion(NarrowArgument(conversionType));
    });
}

extern "C" int __cdecl fnSendFirstLaunch(const ReportingConfig *config) {
    return RunReport(config, [](const ReportingConfig &record) {
        auto client = std::make_unique<ReportingClient>(&record);
        client->SendFirstLaunch();
    });
}

// Takes nothing but the record, which must be given even though no new event is named: with null,
// RunReport returns before a client exists and SendPendingPosts is not called.
extern "C" int __cdecl fnSendPendingPosts(const ReportingConfig *config) {
    return RunReport(config, [](const ReportingConfig &record) {
        auto client = std::make_unique<ReportingClient>(&record);
        client->SendPendingPosts();
    });
}
