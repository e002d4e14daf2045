// A private HKEY_CURRENT_USER, the built DLL and the debugger output, for end-to-end report tests.
#pragma once

#include <string>
#include <vector>

#include "QuorvantDLL.h"
#include "TestSettings.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrivateHkcu.h"
#include "tests/support/ReportingDll.h"

// The exact bytes of a report request as it must reach the peer.
std::string ExpectedRequest(const std::string &host, const std::string &path, const std::string &body);
std::string ExpectedHit(const std::string &body);

// The body of an analytics hit, with the values that vary given.
struct HitFields {
    std::string tid = TEST_PRODUCTION_TRACKING_ID;
    std::string cid;
    std::string an = "unknown";
    std::string av = "unknown";
    std::string ec;
    std::string ea;
    std::string el = "ESD01";
    std::string pairs;  // "&cd1=...&cm1=..." or empty
};
std::string HitBody(const HitFields &fields);

// The identifier that ReportingTest::StoreClientId stores by default.
constexpr char kStoredClientId[] = "11111111-2222-3333-4444-555555555555";

// A hit of ReportingTest::ProductConfig() after StoreClientId().
HitFields ProductHit(const std::string &category, const std::string &action);

// A value of the body, found by its name; "<absent>" when missing.
std::string BodyParam(const std::string &request, const std::string &name);

struct StoredPost {
    std::wstring name;
    DWORD destination;
    std::wstring category;
    std::wstring action;
};

class ReportingTest : public PrivateHkcuTest {
protected:
    const std::wstring productKey_ = L"Software\\Tarvel Systems\\Product";
    const std::wstring dataKey_ = productKey_ + L"\\Info\\Data";

    ReportingConfig Config(const wchar_t *keyPath, const char *name = "App",
                           const char *version = "1.0") const;
    ReportingConfig ProductConfig() const { return Config(productKey_.c_str()); }
    // Stores a known client identifier, so requests can be compared whole.
    testing::AssertionResult StoreClientId() const;
    std::vector<StoredPost> PendingPosts() const;

    ReportingDll dll_;
    DebugOutputCapture trace_;
};
