// The pending-post queue: one subkey "Pending<n>" (n from 1 to 99) of the data key per report
// that got no response.
#include <string>

#include "registry/RegistryKey.h"
#include "registry/Table.h"
#include "reporting/ProductLock.h"
#include "reporting/RegistryText.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

using registry::RegistryKey;
using registry::Table;
using registry::DeleteTableItem;

namespace {

constexpr int kMaxPendingPosts = 99;
static_assert(kMaxPendingPosts < 100, "pending-post numbers have at most two digits");

bool IsListed(const Table<wchar_t, wchar_t *> &names, const std::wstring &candidate) {
    for (int i = 0; i < names.GetCount(); ++i) {
        if (CompareStringOrdinal(names.GetAt(i), -1, candidate.c_str(), -1, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

// The lowest "Pending<n>" that no listed name takes; empty when all are taken.
std::wstring FirstFreePendingName(const Table<wchar_t, wchar_t *> &names) {
    for (int n = 1; n <= kMaxPendingPosts; ++n) {
        std::wstring candidate = L"Pending";
        if (n >= 10) candidate.push_back(static_cast<wchar_t>(L'0' + n / 10));
        candidate.push_back(static_cast<wchar_t>(L'0' + n % 10));
        if (!IsListed(names, candidate)) return candidate;
    }
    return {};
}

}  // namespace

void ReportingClient::AddPendingPost(DWORD destination, std::string action, std::string category) {
    if (productKeyPath.empty()) return;
    if (destination == DestinationConversion && !ShouldSendConversion()) return;

    // Two adds at once would choose the same free name. Past the lock's bound the add goes on
    // unguarded, so that the report is queued all the same.
    ProductLock lock(productKeyPath);
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    Table<wchar_t, wchar_t *> names(32, DeleteTableItem);
    names.SetOwnsItems(TRUE);
    dataKey.EnumSubKeys(names);

    const std::wstring name = FirstFreePendingName(names);
    if (name.empty()) return;
    RegistryKey post(dataKey, name.c_str());
    post.WriteDword(L"destination", destination);
    WriteText(post, L"category", category);
    WriteText(post, L"action", action);
}

}  // namespace quorvant::reporting
