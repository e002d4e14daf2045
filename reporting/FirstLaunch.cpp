// The first-launch report: "SCA_FIRSTRUN" once per product key, marked by "doneFirstLaunch".
#include "registry/RegistryKey.h"
#include "reporting/ProductLock.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

using registry::RegistryKey;

void ReportingClient::SendFirstLaunch() {
    if (productKeyPath.empty()) return;
    // Held across the send, so that two first launches at once report once. One that cannot have
    // it sends nothing and leaves the mark unwritten, so that a later call reports the launch.
    FirstLaunchGuard guard(productKeyPath);
    if (!guard.Owned()) return;
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    if (dataKey.ReadDword(L"doneFirstLaunch", 0) != 0) return;
    SendAnalyticsEvent("SCA_FIRSTRUN", "ce_cycle", CustomPairList{});
    dataKey.WriteDword(L"doneFirstLaunch", 1);
}

}  // namespace quorvant::reporting
