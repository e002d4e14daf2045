// fnSendFirstLaunch: "SCA_FIRSTRUN" once per product key.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ReportingFixture.h"

namespace {

// Calls the exported first-launch function and follows the stored mark that decides whether it
// reports. A non-zero doneFirstLaunch stops the report; otherwise one event goes out and the mark
// becomes 1. The function returns 1 in every case here, so the tests rely on the peer's request
// count, the mark and the queue. A test that wants a delivery creates its peer before calling
// Launch.
class FirstLaunch : public ReportingTest {
protected:
    void Launch() {
        const ReportingConfig config = ProductConfig();
        ASSERT_EQ(launch_(&config), 1);
    }
    decltype(fnSendFirstLaunch) *launch_ = QUORVANT_EXPORT(dll_, fnSendFirstLaunch);
};

TEST_F(FirstLaunch, FirstCallSendsAndMarksThenLaterCallsDoNothing) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    Launch();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(BodyParam(peer.Requests()[0], "ea"), "SCA_FIRSTRUN");
    EXPECT_EQ(BodyParam(peer.Requests()[0], "ec"), "ce_cycle");
    EXPECT_EQ(BodyParam(peer.Requests()[0], "cd1"), "<absent>");
    EXPECT_EQ(testreg::ReadDword(dataKey_, L"doneFirstLaunch"), 1u);

    Launch();
    EXPECT_EQ(peer.RequestCount(), 1u);
}

TEST_F(FirstLaunch, AnyNonZeroMarkCountsAndZeroSendsAgain) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(testreg::WriteDword(dataKey_, L"doneFirstLaunch", 2));
    Launch();
    EXPECT_EQ(peer.RequestCount(), 0u);
    // The mark is still 2, so a call that finds the work done does not write it again.
    EXPECT_EQ(testreg::ReadDword(dataKey_, L"doneFirstLaunch"), 2u);

    ASSERT_TRUE(testreg::WriteDword(dataKey_, L"doneFirstLaunch", 0));
    Launch();
    EXPECT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(testreg::ReadDword(dataKey_, L"doneFirstLaunch"), 1u);
}

TEST_F(FirstLaunch, NoResponseStillMarksAndQueues) {
    Launch();
    // The mark is set although nobody answered. The queued post now carries the report, so a later
    // launch does not need to send it.
    EXPECT_EQ(testreg::ReadDword(dataKey_, L"doneFirstLaunch"), 1u);
    const std::vector<StoredPost> posts = PendingPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].destination, 0u);
    EXPECT_EQ(posts[0].category, L"ce_cycle");
    EXPECT_EQ(posts[0].action, L"SCA_FIRSTRUN");
}

TEST_F(FirstLaunch, WithoutKeyPathNothingHappens) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    const ReportingConfig config = Config(nullptr);
    EXPECT_EQ(launch_(&config), 1);
    EXPECT_EQ(launch_(nullptr), 1);
    EXPECT_EQ(peer.RequestCount(), 0u);
    // No product key may be created when the configuration names none.
    EXPECT_EQ(testreg::SubKeys(L"Software\\Tarvel Systems"), std::vector<std::wstring>{});
}

TEST_F(FirstLaunch, ConcurrentFirstLaunchesReportOnce) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    std::vector<std::thread> threads;
    // If reading and setting the mark were separate steps, two threads could both find it missing
    // and both send. One request from four calls shows that this does not happen.
    for (int t = 0; t < 4; ++t) threads.emplace_back([this] { Launch(); });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(testreg::ReadDword(dataKey_, L"doneFirstLaunch"), 1u);
}

}  // namespace
