// The install values of a product: name, version, install code, distribution label and the
// analytics client identifier, kept in the product's data key.
#include <rpc.h>

#include "registry/RegistryKey.h"
#include "reporting/ProductLock.h"
#include "reporting/RegistryText.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

using registry::RegistryKey;

namespace {

std::string NewClientId() {
    UUID uuid = {};
    UuidCreate(&uuid);
    RPC_CSTR text = nullptr;
    std::string id;
    if (UuidToStringA(&uuid, &text) == RPC_S_OK) {
        id = reinterpret_cast<const char *>(text);
        RpcStringFreeA(&text);
    }
    return id;
}

// Whether text holds "IRON", matched only at character starts of the process's code page.
bool ContainsIron(const std::string &text) {
    static constexpr char kWord[] = "IRON";
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 4, kWord) == 0) return true;
        const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[i])) != FALSE;
        i += lead && i + 1 < text.size() ? 2 : 1;
    }
    return false;
}

}  // namespace

BOOL ReportingClient::StoreInstallValue(std::string value, std::string &field,
                                        const wchar_t *valueName) {
    field = std::move(value);
    if (productKeyPath.empty()) return FALSE;
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    WriteText(dataKey, valueName, field);
    return TRUE;
}

BOOL ReportingClient::SetInstallName(std::string value) {
    return StoreInstallValue(std::move(value), installName, L"install.name");
}

BOOL ReportingClient::SetInstallVersion(std::string value) {
    return StoreInstallValue(std::move(value), installVersion, L"install.version");
}

BOOL ReportingClient::SetInstallCode(std::string value) {
    if (value.empty()) return FALSE;
    return StoreInstallValue(std::move(value), installCode, L"IS.install.code");
}

BOOL ReportingClient::SetInstallDist(std::string value) {
    return StoreInstallValue(std::move(value), installDist, L"install.dist");
}

std::string ReportingClient::ReadInstallValue(const std::string &member, const wchar_t *valueName,
                                              const char *defaultValue) const {
    if (!member.empty()) return member;
    if (productKeyPath.empty()) return defaultValue;
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    std::string stored = ReadText(dataKey, valueName);
    return stored.empty() ? defaultValue : stored;
}

std::string ReportingClient::GetInstallCode() const {
    return ReadInstallValue(installCode, L"IS.install.code", "");
}

std::string ReportingClient::GetInstallDist() const {
    return ReadInstallValue(installDist, L"install.dist", "ESD01");
}

std::string ReportingClient::GetClientId() const {
    if (productKeyPath.empty()) return NewClientId();

    // A stored identifier is read without the lock: only making the first one needs it.
    RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
    std::string id = ReadText(dataKey, L"GA.install.cid");
    if (!id.empty()) return id;

    // Two clients that find no identifier at once would each make one: make it once. Past the
    // lock's bound the client goes on unguarded.
    ProductLock lock(productKeyPath);
    id = ReadText(dataKey, L"GA.install.cid");
    if (!id.empty()) return id;
    id = NewClientId();
    WriteText(dataKey, L"GA.install.cid", id);
    return id;
}

BOOL ReportingClient::ShouldSendConversion() const {
    const std::string label = GetInstallDist();
    const std::string code = GetInstallCode();
    return ContainsIron(label) && !code.empty();
}

}  // namespace quorvant::reporting
