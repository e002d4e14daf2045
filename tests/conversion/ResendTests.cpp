// fnSendPendingPosts: every stored post is removed and sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "tests/support/HeldMutex.h"
#include "tests/support/ReportingFixture.h"

namespace {

// Writes posts straight into a product's queue, runs the exported resend function, and compares
// what the two peers received with what the queue still holds. Store and AdmitConversions write
// below product_, and ResendAll names the same product in its configuration, so a test that
// changes product_ must do so before storing. Both peers listen from the start; a test that needs
// a failed send has to set the peer's default reply to Close. PendingPosts is not told about
// product_, so a test with its own product reads QueueKey instead.
class Resend : public ReportingTest {
protected:
    std::wstring QueueKey() const { return product_ + L"\\Info\\Data"; }
    // A null argument leaves that value out, which makes incomplete posts possible. The
    // destination is a pointer because 0 is a valid destination and could not stand for a missing
    // one. The key is created first, so a post exists even without values, and the first failed
    // step ends the chain and is returned.
    testing::AssertionResult Store(const std::wstring &name, const DWORD *destination,
                                   const wchar_t *category, const wchar_t *action) {
        const std::wstring path = QueueKey() + L"\\" + name;
        testing::AssertionResult stored = testreg::CreateKey(path);
        if (stored && destination != nullptr) stored = testreg::WriteDword(path, L"destination", *destination);
        if (stored && category != nullptr) stored = testreg::WriteString(path, L"category", category);
        if (stored && action != nullptr) stored = testreg::WriteString(path, L"action", action);
        return stored;
    }
    testing::AssertionResult StorePost(const std::wstring &name, DWORD destination,
                                       const wchar_t *category, const wchar_t *action) {
        return Store(name, &destination, category, action);
    }
    // Opens the gate for conversion posts: they go out only with a fitting label and a code that
    // is not empty.
    testing::AssertionResult AdmitConversions() {
        testing::AssertionResult admitted = testreg::WriteString(QueueKey(), L"install.dist", L"IRONSRC01");
        if (admitted) admitted = testreg::WriteString(QueueKey(), L"IS.install.code", L"abc");
        return admitted;
    }
    void ResendAll() {
        const ReportingConfig config = Config(product_.c_str());
        ASSERT_EQ(resend_(&config), 1);
    }
    std::wstring product_ = productKey_;  // whose queue Store fills and ResendAll resends
    decltype(fnSendPendingPosts) *resend_ = QUORVANT_EXPORT(dll_, fnSendPendingPosts);
    LoopbackPeer analytics_{TEST_ANALYTICS_HOST};
    LoopbackPeer conversion_{TEST_CONVERSION_HOST};
};

TEST_F(Resend, EmptyOrMissingQueueSendsNothing) {
    ResendAll();
    // The first call met no data key and left one behind, so the second call covers the queue that
    // exists but is empty.
    EXPECT_TRUE(testreg::KeyExists(dataKey_));
    ResendAll();
    EXPECT_EQ(analytics_.RequestCount() + conversion_.RequestCount(), 0u);
}

TEST_F(Resend, AnalyticsPostIsSentAgainWithoutPairs) {
    // Without a stored identifier a new one would be made, and the whole request could not be
    // compared.
    ASSERT_TRUE(StoreClientId());
    ASSERT_TRUE(StorePost(L"Pending1", 0, L"ce_cycle", L"SCA_FIRSTRUN"));
    ResendAll();
    ASSERT_EQ(analytics_.Requests().size(), 1u);
    EXPECT_EQ(analytics_.Requests()[0], ExpectedHit(HitBody(ProductHit("ce_cycle", "SCA_FIRSTRUN"))));
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(Resend, MissingOrEmptyTextsAreUnknown) {
    // The category is missing and the action is empty; both must be sent as "unknown".
    ASSERT_TRUE(StorePost(L"Pending1", 0, nullptr, L""));
    ResendAll();
    ASSERT_EQ(analytics_.Requests().size(), 1u);
    EXPECT_EQ(BodyParam(analytics_.Requests()[0], "ec"), "unknown");
    EXPECT_EQ(BodyParam(analytics_.Requests()[0], "ea"), "unknown");
}

TEST_F(Resend, EverySubkeyIsAPostWhateverItsName) {
    ASSERT_TRUE(StorePost(L"Whatever", 0, L"c", L"a"));
    ResendAll();
    EXPECT_EQ(analytics_.RequestCount(), 1u);
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(Resend, ConversionPostGoesOutWhileTheGateIsOpen) {
    ASSERT_TRUE(AdmitConversions());
    ASSERT_TRUE(StorePost(L"Pending1", 1, L"unknown", L"SCA_INSTALL"));
    ResendAll();
    ASSERT_EQ(conversion_.Requests().size(), 1u);
    EXPECT_EQ(BodyParam(conversion_.Requests()[0], "conv_type"), "SCA_INSTALL");
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(Resend, PostsThatCannotBeSentAreDropped) {
    // Only 0 and 1 are destinations that lead to a peer.
    const DWORD two = 2;
    ASSERT_TRUE(StorePost(L"Pending1", 1, L"unknown", L"SCA_INSTALL"));  // the gate is closed
    ASSERT_TRUE(Store(L"Pending2", nullptr, L"c", L"a"));                 // no destination
    ASSERT_TRUE(Store(L"Pending3", &two, L"c", L"a"));
    ResendAll();
    EXPECT_EQ(analytics_.RequestCount() + conversion_.RequestCount(), 0u);
    // None of the three is put back, so posts that cannot be sent do not stay and fill the queue.
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(Resend, FailedResendsAreStoredAnewAndSentOnce) {
    // The peer takes each request and closes without a reply, so it is counted although the send
    // has failed.
    analytics_.SetDefault(PeerReply::Close());
    ASSERT_TRUE(StorePost(L"Pending2", 0, L"c", L"a2"));
    ASSERT_TRUE(StorePost(L"Pending5", 0, L"c", L"a5"));
    ASSERT_TRUE(StorePost(L"Pending9", 0, L"c", L"a9"));
    ResendAll();
    // Three requests for three posts: those stored again during the run are not picked up by the
    // same run, which could otherwise go on without end.
    EXPECT_EQ(analytics_.RequestCount(), 3u);
    const std::vector<StoredPost> posts = PendingPosts();
    ASSERT_EQ(posts.size(), 3u);
    std::vector<std::wstring> actions;
    for (const StoredPost &post : posts) actions.push_back(post.action);
    // The posts get new numbers, which need not follow the old order, so the actions are compared
    // sorted.
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::wstring>{L"a2", L"a5", L"a9"}));
    // The old names were 2, 5 and 9. Pending1 can only come from storing a post anew at the lowest
    // free number.
    EXPECT_EQ(posts[0].name, L"Pending1");
}

TEST_F(Resend, TestingPrefixIsNotAddedTwice) {
    ASSERT_TRUE(AdmitConversions());
    conversion_.SetDefault(PeerReply::Close());
    ASSERT_TRUE(testreg::WriteDword(L"Software\\Tarvel Systems", L"LCEnableTesting", 1));
    // The post already has the prefix, as a failed send with testing on would have stored it.
    // Adding it once more would give "T T SCA_INSTALL".
    ASSERT_TRUE(StorePost(L"Pending1", 1, L"unknown", L"T SCA_INSTALL"));
    ResendAll();
    // The second run sends the copy that the first one put back, so a prefix added while storing
    // would show as well.
    ResendAll();
    ASSERT_EQ(conversion_.Requests().size(), 2u);
    for (const std::string &request : conversion_.Requests())
        EXPECT_EQ(BodyParam(request, "conv_type"), "T SCA_INSTALL");
    ASSERT_EQ(PendingPosts().size(), 1u);
    EXPECT_EQ(PendingPosts()[0].action, L"T SCA_INSTALL");

    // with testing switched off it goes out as stored
    conversion_.SetDefault(PeerReply::Status(200));
    ASSERT_TRUE(testreg::WriteDword(L"Software\\Tarvel Systems", L"LCEnableTesting", 0));
    ResendAll();
    ASSERT_EQ(conversion_.Requests().size(), 3u);
    // The third request has index 2. The stored prefix is kept, as the switch acts on new reports
    // and not on queued ones.
    EXPECT_EQ(BodyParam(conversion_.Requests()[2], "conv_type"), "T SCA_INSTALL");
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(Resend, ConcurrentResendsSendEachPostOnce) {
    // A product of this test's own: the product lock it holds is seen by every test process.
    product_ = L"Software\\Tarvel Systems\\Resend Race";
    constexpr wchar_t kProductLockName[] = L"Local\\QuorvantDLL.Product.72691ea75446ace8";
    constexpr int kPosts = 20;
    for (int n = 1; n <= kPosts; ++n) {
        const std::wstring number = std::to_wstring(n);
        ASSERT_TRUE(StorePost(L"Pending" + number, 0, L"c", (L"a" + number).c_str()));
    }
    auto resendTwiceAtOnce = [this] {
        std::thread first([this] { ResendAll(); });
        std::thread second([this] { ResendAll(); });
        first.join();
        second.join();
    };
    // Claims take the product lock: while another holder keeps it, the resends claim nothing
    // and, once their wait is over, leave the queue as it was.
    {
        // The holder lives only in this block. If it lasted longer, the second round would claim
        // nothing either.
        HeldByThread held(kProductLockName);
        resendTwiceAtOnce();
    }
    EXPECT_EQ(analytics_.RequestCount(), 0u);
    // All 20 posts are still stored, so the second round starts with a full queue.
    EXPECT_EQ(testreg::SubKeys(QueueKey()).size(), static_cast<size_t>(kPosts));

    resendTwiceAtOnce();
    // The count alone would miss one post sent twice while another was lost, so the 20 different
    // actions are checked as well.
    EXPECT_EQ(analytics_.RequestCount(), static_cast<size_t>(kPosts));
    std::set<std::string> actions;
    for (const std::string &request : analytics_.Requests()) actions.insert(BodyParam(request, "ea"));
    EXPECT_EQ(actions.size(), static_cast<size_t>(kPosts));
    EXPECT_TRUE(testreg::SubKeys(QueueKey()).empty());
}

TEST_F(Resend, WithoutKeyPathNothingIsOpened) {
    const ReportingConfig config = Config(L"");
    EXPECT_EQ(resend_(&config), 1);
    // An empty path is treated like a missing one: no key appears below the maker's key.
    EXPECT_EQ(testreg::SubKeys(L"Software\\Tarvel Systems"), std::vector<std::wstring>{});
    EXPECT_EQ(resend_(nullptr), 1);
}

}  // namespace
