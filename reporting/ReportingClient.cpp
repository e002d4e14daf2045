/*
 * Sets up a client in two steps: fixed defaults with the testing switch, then the product's name
 * and version from its data key. Stored values win over the ones passed in, which are used and
 * written only when nothing is stored. With an empty key path the work stops after the defaults,
 * and the empty productKeyPath then tells the other methods to keep nothing in the registry.
 */
#include "reporting/ReportingClient.h"

#include "registry/RegistryKey.h"
#include "reporting/RegistryText.h"
#include "reporting/ReportingSettings.h"
#include "text/TextArgument.h"

namespace quorvant::reporting {

using registry::RegistryKey;

namespace {
constexpr wchar_t kMakerKey[] = L"Software\\Tarvel Systems";
}

ReportingClient::ReportingClient(const ReportingConfig *config)
    : ReportingClient(text::WideArgument(config->productKeyPath),
                      text::NarrowArgument(config->appName),
                      text::NarrowArgument(config->appVersion)) {}

ReportingClient::ReportingClient(std::wstring keyPath, std::string appName, std::string appVersion) {
    InitDefaults(keyPath);
    if (productKeyPath.empty()) return;

    // The inner scope ends this key object before the setters open the data key themselves.
    std::string loadedName, loadedVersion;
    {
        RegistryKey dataKey(HKEY_CURRENT_USER, DataKeyPath().c_str());
        loadedName = ReadText(dataKey, L"install.name");
        loadedVersion = ReadText(dataKey, L"install.version");
    }
    if (!loadedName.empty()) {
        installName = loadedName;
    } else {
        // Nothing stored yet: the setter replaces "unknown" in the member and keeps the value for
        // later clients.
        SetInstallName(appName);
    }
    if (!loadedVersion.empty()) {
        installVersion = loadedVersion;
    } else {
        SetInstallVersion(appVersion);
    }
}

void ReportingClient::InitDefaults(const std::wstring &keyPath) {
    protocolVersion = "1";
    analyticsHost = settings::kAnalyticsHost;
    trackingId = settings::kProductionTrackingId;
    analyticsPath = "/collect";
    dataSource = "reporting_dll";
    acValue = "tarvel_systems";
    conversionKey = settings::kConversionKey;
    pixelHost = settings::kConversionHost;
    pixelPathFormat = "/?psh=%s";
    signatureFormat = "%sAC=%s&clickid=%s&conv_type=%s";
    testingEnabled = 0;
    productKeyPath.clear();
    installName = "unknown";
    installVersion = "unknown";
    installCode.clear();
    installDist.clear();

    {
        RegistryKey makerKey(HKEY_CURRENT_USER, kMakerKey);
        testingEnabled = static_cast<BOOL>(makerKey.ReadDword(L"LCEnableTesting", 0));
    }
    // Any non-zero switch value selects the testing identifier, so this must follow the default
    // set above.
    if (testingEnabled != 0) trackingId = settings::kTestingTrackingId;
    if (!keyPath.empty()) productKeyPath = keyPath;
}

std::wstring ReportingClient::DataKeyPath() const { return productKeyPath + L"\\Info\\Data"; }

}  // namespace quorvant::reporting
