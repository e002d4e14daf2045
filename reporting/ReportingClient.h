// The reporting object: one per exported call, holding the endpoint settings, the testing switch,
// the product's key path and the cached install values.
#pragma once

#include <windows.h>

#include <string>

#include "QuorvantDLL.h"
#include "reporting/CustomPairList.h"
#include "reporting/PendingPost.h"

namespace quorvant::registry {
class RegistryKey;
}
namespace quorvant::http {
class Request;
}

namespace quorvant::reporting {

class ReportingClient {
public:
    // The configuration is dereferenced at once, so it must not be null.
    explicit ReportingClient(const ReportingConfig *config);
    ReportingClient(std::wstring keyPath, std::string appName, std::string appVersion);
    ~ReportingClient() = default;
    ReportingClient(const ReportingClient &) = delete;
    ReportingClient &operator=(const ReportingClient &) = delete;

    // Install values
    BOOL SetInstallName(std::string value);
    // This and the other setters return TRUE when a product key path is set; the result of the
    // registry write is not reported.
    BOOL SetInstallVersion(std::string value);
    // An empty code is refused with FALSE and leaves the current one in place.
    BOOL SetInstallCode(std::string value);
    BOOL SetInstallDist(std::string value);
    std::string GetInstallCode() const;
    // The member comes first, then the stored value, then "ESD01".
    std::string GetInstallDist() const;
    // Without a key path each call makes a new identifier.
    std::string GetClientId() const;
    // Needs a distribution label that holds "IRON" and a non-empty install code.
    BOOL ShouldSendConversion() const;

    // Reports
    BOOL SendAnalyticsEvent(std::string action, std::string category, CustomPairList customPairs);
    BOOL SendConversion(std::string conversionType);
    // TRUE for any response, whatever its status; FALSE only when none came.
    static BOOL SendHttpRequest(const std::string &host, const http::Request &request);

    // Pending posts and the first launch
    void AddPendingPost(DWORD destination, std::string action, std::string category);
    // Each post leaves the queue before it is sent; a send without a response queues it anew.
    void SendPendingPosts();
    void SendFirstLaunch();

private:
    void InitDefaults(const std::wstring &keyPath);
    // Sets the field even when there is no key path to store it under.
    BOOL StoreInstallValue(std::string value, std::string &field, const wchar_t *valueName);
    std::wstring DataKeyPath() const;
    bool ClaimPendingPost(registry::RegistryKey &dataKey, const wchar_t *name, PendingPost &post) const;
    std::string ReadInstallValue(const std::string &member, const wchar_t *valueName,
                                 const char *defaultValue) const;

    std::string protocolVersion;
    std::string analyticsHost;
    std::string trackingId;
    std::string analyticsPath;
    std::string dataSource;
    std::string acValue;
    std::string conversionKey;
    std::string pixelHost;
    std::string pixelPathFormat;
    // Filled in order with the shared key, AC value, click identifier and conversion type.
    std::string signatureFormat;
    BOOL testingEnabled = 0;
    // Empty means no product key: nothing is stored, queued or resent.
    std::wstring productKeyPath;
    std::string installName;
    std::string installVersion;
    std::string installCode;
    std::string installDist;
};

}  // namespace quorvant::reporting
