// The two installer custom actions: installation and removal reporting from "CustomActionData".
#include <windows.h>
#include <msi.h>

#include <memory>
#include <string>
#include <vector>

#include "QuorvantDLL.h"
#include "exports/CustomActionData.h"
#include "exports/MsiProperty.h"
#include "reporting/ReportingClient.h"
#include "text/Text.h"

namespace {

using namespace quorvant::exports;  // the decoders and the field numbers of the data
using quorvant::reporting::CustomPairList;
using quorvant::reporting::ReportingClient;
using quorvant::text::ToNarrow;

// The seven fields of version-1 data. For any other data (unset, empty, unreadable, longer than
// 255 characters, another version) nothing can be reported: one debugger line says why, and the
// result is empty.
std::vector<std::wstring> ReadCustomActionData(MSIHANDLE hInstall, const wchar_t *action) {
    const std::wstring data = GetMsiProperty(hInstall, L"CustomActionData");
    std::vector<std::wstring> fields = SplitCustomActionData(data);
    if (fields.size() == CustomActionFieldCount) return fields;

    std::wstring line = std::wstring(action) + L": nothing reported: CustomActionData ";
    if (data.empty()) {
        line += L"is empty, unset, unreadable or longer than 255 characters";
    } else {
        line += L"does not begin with the format version 1 (\"" + fields[FieldVersion] + L"\")";
    }
    OutputDebugStringW(line.c_str());
    return {};
}

std::unique_ptr<ReportingClient> MakeClient(const std::vector<std::wstring> &fields) {
    return std::make_unique<ReportingClient>(fields[FieldKeyPath],
                                             ToNarrow(fields[FieldAppName]),
                                             ToNarrow(fields[FieldAppVersion]));
}

// The removal event named by the edition word; case-sensitive, first match wins.
const char *RemovalAction(const std::wstring &edition) {
    if (edition.find(L"trial") != std::wstring::npos) return "SCA_UNINSTALL_TRIAL";
    if (edition.find(L"full") != std::wstring::npos) return "SCA_UNINSTALL_FULL";
    if (edition.find(L"sub") != std::wstring::npos) return "SCA_UNINSTALL_SUB";
    return "SCA_UNINSTALL_TRIAL";
}

// Reporting never fails an installation or removal: nothing escapes into the installer.
template <typename Action>
UINT RunAction(MSIHANDLE hInstall, const wchar_t *name, Action action) {
    if (hInstall == 0) return ERROR_INVALID_HANDLE;
    try {
        const std::vector<std::wstring> fields = ReadCustomActionData(hInstall, name);
        if (!fields.empty()) action(fields);
    } catch (...) {
    }
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" UINT __stdcall fnInstallReporting(MSIHANDLE hInstall) {
    return RunAction(hInstall, L"fnInstallReporting", [](const std::vector<std::wstring> &fields) {
        std::unique_ptr<ReportingClient> client = MakeClient(fields);
        client->SetInstallCode(ToNarrow(fields[FieldInstallCode]));
        client->SetInstallDist(ToNarrow(fields[FieldInstallDist]));
        client->SendConversion("SCA_INSTALL");
        client->SendAnalyticsEvent("SCA_INSTALL", "ce_cycle", CustomPairList{});
    });
}

extern "C" UINT __stdcall fnUninstallReporting(MSIHANDLE hInstall) {
    return RunAction(hInstall, L"fnUninstallReporting", [](const std::vector<std::wstring> &fields) {
        std::unique_ptr<ReportingClient> client = MakeClient(fields);
        client->SendAnalyticsEvent(RemovalAction(fields[FieldEdition]), "ce_cycle", CustomPairList{});
        client->SendConversion("SCA_UNINSTALL");
    });
}
