// The library's locks seen from the built DLL: a first launch holds up no other report, a lock
// that another thread or process keeps costs a delay of its bound and never a hang, and every
// spelling of one key path shares one lock.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HeldMutex.h"
#include "tests/support/ReportingFixture.h"

namespace {

// The product key of these tests and its lock's name, as every version of the DLL computes it. The
// name is shared with every process of the session, so no other test uses this key.
constexpr wchar_t kProductKey[] = L"Software\\Tarvel Systems\\Lock Test Product";
constexpr wchar_t kProductLockName[] = L"Local\\QuorvantDLL.Product.f3831507508f9c4a";
constexpr DWORD kProductLockBoundMs = 5000;

class LockTest : public ReportingTest {
protected:
    const std::wstring data_ = std::wstring(kProductKey) + L"\\Info\\Data";

    // The actions of the queued posts, each post once.
    std::vector<std::wstring> QueuedActions() const {
        std::vector<std::wstring> actions;
        for (const std::wstring &name : testreg::SubKeys(data_))
            actions.push_back(testreg::ReadString(data_ + L"\\" + name, L"action"));
        return actions;
    }
    void StoreClientId() const { testreg::WriteString(data_, L"GA.install.cid", L"11111111-2222-3333-4444-555555555555"); }

    decltype(fnSendGoogleAnalytics) *send_ = QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics);
    decltype(fnSendFirstLaunch) *launch_ = QUORVANT_EXPORT(dll_, fnSendFirstLaunch);
    decltype(fnSendPendingPosts) *resend_ = QUORVANT_EXPORT(dll_, fnSendPendingPosts);
    const ReportingConfig config_ = Config(kProductKey);
};

using FirstLaunch = LockTest;
using ProductLock = LockTest;

TEST_F(FirstLaunch, AnEventBesideAHeldFirstLaunchGoesOutAtOnceWithTheSameClientId) {
    auto peer = std::make_unique<LoopbackPeer>(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(peer->Listening());
    peer->Script({PeerReply::Hold()});
    std::thread launch([this] { EXPECT_EQ(launch_(&config_), 1); });
    ASSERT_TRUE(peer->WaitForRequests(1, 30000)) << "the first launch was not sent";

    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(send_("Beside", "ce_test", &config_), 1);
    EXPECT_LT(Since(started), 3000u) << "the event waited for the first launch's exchange";

    ASSERT_TRUE(peer->WaitForRequests(2, 10000));
    const std::vector<std::string> requests = peer->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(BodyParam(requests[0], "ea"), "SCA_FIRSTRUN");
    EXPECT_EQ(BodyParam(requests[1], "ea"), "Beside");
    EXPECT_EQ(BodyParam(requests[1], "cid"), BodyParam(requests[0], "cid"));
    EXPECT_EQ(BodyParam(requests[0], "cid").size(), 36u);

    peer.reset();  // the held first launch gets no response: queued, and marked all the same
    launch.join();
    EXPECT_EQ(testreg::ReadDword(data_, L"doneFirstLaunch"), 1u);
    EXPECT_EQ(QueuedActions(), std::vector<std::wstring>{L"SCA_FIRSTRUN"});
}

TEST_F(ProductLock, AHolderInAnotherThreadOrProcessCostsAnEventItsBoundAndTheEventGoesOut) {
    for (const bool inAnotherProcess : {false, true}) {
        SCOPED_TRACE(inAnotherProcess ? "held by another process" : "held by another thread");
        // No stored identifier: making one needs the lock.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, data_.c_str(), L"GA.install.cid");
        LoopbackPeer peer(TEST_ANALYTICS_HOST);
        std::unique_ptr<HeldByThread> thread;
        std::unique_ptr<HeldByProcess> process;
        if (inAnotherProcess) {
            process = std::make_unique<HeldByProcess>(kProductLockName);
        } else {
            thread = std::make_unique<HeldByThread>(kProductLockName);
        }
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(send_("Held", "ce_test", &config_), 1);
        EXPECT_LT(Since(started), kProductLockBoundMs + 4000);
        ASSERT_EQ(peer.RequestCount(), 1u);
        EXPECT_EQ(BodyParam(peer.Requests()[0], "ea"), "Held");
        EXPECT_EQ(BodyParam(peer.Requests()[0], "cid").size(), 36u);
    }
}

TEST_F(ProductLock, AnEventWithoutResponseIsQueuedPastAHolder) {
    StoreClientId();
    HeldByThread holder(kProductLockName);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(send_("Unanswered", "ce_test", &config_), 1);  // nothing listens: refused at once
    EXPECT_LT(Since(started), 2 * kProductLockBoundMs + 4000);
    EXPECT_EQ(QueuedActions(), std::vector<std::wstring>{L"Unanswered"});
}

TEST_F(ProductLock, AResendPastAHolderStopsAndLeavesTheQueueAsItWas) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    for (const wchar_t *name : {L"Pending1", L"Pending2", L"Pending3"}) {
        const std::wstring post = data_ + L"\\" + name;
        testreg::WriteDword(post, L"destination", 0);
        testreg::WriteString(post, L"category", L"ce_cycle");
        testreg::WriteString(post, L"action", name);
    }
    HeldByThread holder(kProductLockName);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(resend_(&config_), 1);
    EXPECT_LT(Since(started), kProductLockBoundMs + 4000);
    EXPECT_EQ(peer.RequestCount(), 0u);
    EXPECT_EQ(QueuedActions().size(), 3u);
}

// Applications join key paths from parts: the registry reads a run of backslashes as one and
// ignores case, and so must the lock, or adds through two spellings choose the same free name.
TEST_F(ProductLock, AddsThroughSpellingsOfOneKeyPathKeepEveryReport) {
    StoreClientId();
    const std::wstring spellings[] = {kProductKey, L"Software\\Tarvel Systems\\\\Lock Test Product\\",
                                      L"SOFTWARE\\tarvel systems\\\\\\lock test product"};
    constexpr int kThreads = 8;
    constexpr int kEventsPerThread = 12;  // 96 events: below the 99 posts
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ReportingConfig config = Config(spellings[t % 3].c_str());
            for (int e = 0; e < kEventsPerThread; ++e) {
                const std::string action = "e" + std::to_string(t) + "-" + std::to_string(e);
                EXPECT_EQ(send_(action.c_str(), "ce_test", &config), 1);  // nothing listens
            }
        });
    }
    for (std::thread &thread : threads) thread.join();

    const std::vector<std::wstring> queued = QueuedActions();
    EXPECT_EQ(queued.size(), static_cast<size_t>(kThreads * kEventsPerThread));
    EXPECT_EQ(std::set<std::wstring>(queued.begin(), queued.end()).size(), queued.size());
}

}  // namespace
