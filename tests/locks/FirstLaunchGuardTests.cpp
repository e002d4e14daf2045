// A first launch that cannot have its guard within the bound sends nothing and leaves the mark
// unwritten, so that a later call reports the launch. The test holds no endpoint: a request that
// went out anyway shows in the trace.
#include <gtest/gtest.h>

#include "tests/support/HeldMutex.h"
#include "tests/support/ReportingFixture.h"

namespace {

// A product key of its own: the guard's name is shared with every process of the session.
constexpr wchar_t kProductKey[] = L"Software\\Tarvel Systems\\Guard Test Product";
constexpr wchar_t kFirstLaunchGuardName[] = L"Local\\QuorvantDLL.FirstLaunch.75d1aa04a82aeedc";
constexpr DWORD kFirstLaunchGuardBoundMs = 40000;

class FirstLaunchGuard : public ReportingTest {};

TEST_F(FirstLaunchGuard, PastItsBoundTheLaunchIsLeftForALaterCall) {
    auto launch = QUORVANT_EXPORT(dll_, fnSendFirstLaunch);
    const ReportingConfig config = Config(kProductKey);
    const std::wstring data = std::wstring(kProductKey) + L"\\Info\\Data";
    {
        HeldByThread holder(kFirstLaunchGuardName);
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(launch(&config), 1);
        EXPECT_LT(Since(started), kFirstLaunchGuardBoundMs + 10000);
    }
    EXPECT_FALSE(testreg::ValueExists(data, L"doneFirstLaunch"));
    EXPECT_TRUE(testreg::SubKeys(data).empty());
    EXPECT_EQ(trace_.Joined().find("SCA_FIRSTRUN"), std::string::npos);
}

}  // namespace
