// Sends again every report of the pending-post queue.
#include "registry/RegistryKey.h"
#include "registry/Table.h"
#include "reporting/PendingPost.h"
#include "reporting/ProductLock.h"
#include "reporting/RegistryText.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

using registry::RegistryKey;
using registry::Table;
using registry::DeleteTableItem;

namespace {

constexpr DWORD kNoDestination = 0xFFFFFFFF;
constexpr char kTestingPrefix[] = "T ";

std::string TextOrUnknown(const RegistryKey &key, const wchar_t *name) {
    std::string text = ReadText(key, name);
    return text.empty() ? "unknown" : text;
}

}  // namespace

// Reads a post and removes it from the queue, so that a resend running beside this one finds it
// gone (an empty key, which it drops) instead of sending it a second time. False, with the post
// left queued, when the product lock could not be had.
bool ReportingClient::ClaimPendingPost(RegistryKey &dataKey, const wchar_t *name,
                                       PendingPost &post) const {
    ProductLock lock(productKeyPath);
    if (!lock.Owned()) return false;
    RegistryKey postKey(dataKey, name);
    post.destination = postKey.ReadDword(L"destination", kNoDestination);
    post.category = TextOrUnknown(postKey, L"category");
    post.action = TextOrUnknown(postKey, L"action");
    dataKey.DeleteSubKey(name);
    return true;
}

void ReportingClient::SendPendingPosts() {
    if (productKeyPath.empty()) return;
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    Table<wchar_t, wchar_t *> names(32, DeleteTableItem);
    names.SetOwnsItems(TRUE);
    dataKey.EnumSubKeys(names);

    for (int i = 0; i < names.GetCount(); ++i) {
        PendingPost post;
        // A holder that keeps the lock keeps the rest of the queue for a later resend.
        if (!ClaimPendingPost(dataKey, names.GetAt(i), post)) return;
        if (post.destination == DestinationAnalytics) {
            SendAnalyticsEvent(post.action, post.category, CustomPairList{});
        } else if (post.destination == DestinationConversion) {
            // The stored type already carries the testing prefix that the send adds again.
            if (testingEnabled != 0 && post.action.compare(0, 2, kTestingPrefix) == 0)
                post.action.erase(0, 2);
            SendConversion(post.action);
        }
    }
}

}  // namespace quorvant::reporting
