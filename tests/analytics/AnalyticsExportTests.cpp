// fnSendGoogleAnalytics from the built DLL to the bytes a peer receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/support/ReportingFixture.h"

namespace {

// A small integer passed in place of a text pointer, which the export takes as the number of a
// text. It must never be dereferenced here.
const char *Number(unsigned id) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(id)); }

// Calls the real export through its C signature, with a loopback peer standing in for the
// analytics host.
class AnalyticsExport : public ReportingTest {
protected:
    void Send(const char *action, const char *category, const ReportingConfig &config) {
        // The export returns 1 whether or not the hit was delivered, so delivery has to be checked
        // at the peer or in the queue.
        ASSERT_EQ(send_(action, category, &config), 1);
    }
    decltype(fnSendGoogleAnalytics) *send_ = QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics);
};

TEST_F(AnalyticsExport, PutsTheWholeHitOnTheWire) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(peer.Listening());
    // A known client identifier makes every byte of the hit predictable.
    ASSERT_TRUE(StoreClientId());
    Send("start", "usage", ProductConfig());

    ASSERT_EQ(peer.Requests().size(), 1u);
    // ProductHit takes the category first, while Send takes the action first.
    EXPECT_EQ(peer.Requests()[0], ExpectedHit(HitBody(ProductHit("usage", "start"))));
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(AnalyticsExport, EncodesValuesAndCountsUtf8Bytes) {
    // Byte 0xE9 is an e with acute only in some code pages; under another one the expected C3 A9
    // could be wrong.
    ASSERT_EQ(GetACP(), 1252u) << "expects the default code page 1252";
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(StoreClientId());
    Send("a b&c=d%", "caf\xe9~-._", Config(productKey_.c_str(), "Caf\xe9 App", "2.0 beta"));

    ASSERT_EQ(peer.Requests().size(), 1u);
    // The tilde, hyphen, dot and underscore stay as they are, and a space becomes %20, not a plus
    // sign.
    HitFields fields = ProductHit("caf%C3%A9~-._", "a%20b%26c%3Dd%25");
    fields.an = "Caf%C3%A9%20App";
    fields.av = "2.0%20beta";
    EXPECT_EQ(peer.Requests()[0], ExpectedHit(HitBody(fields)));
}

TEST_F(AnalyticsExport, CustomPairsFollowTheDataSourceInOrder) {
    struct Case {
        std::vector<const char *> dimensions, metrics;
        int count;
        std::string pairs;
    };
    // A null entry gives an empty value and number 201 gives "A1". A count of zero or below adds
    // no pairs, whether the arrays are filled or null.
    const Case cases[] = {
        {{"a", "b"}, {"1", "2"}, 2, "&cd1=a&cm1=1&cd2=b&cm2=2"},
        {{"x"}, {""}, 1, "&cd1=x&cm1="},
        {{nullptr, Number(201)}, {"1", nullptr}, 2, "&cd1=&cm1=1&cd2=A1&cm2="},
        {{"a"}, {"1"}, 0, ""},
        {{}, {}, -3, ""},
    };
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(StoreClientId());
    for (const Case &c : cases) {
        ReportingConfig config = ProductConfig();
        config.pairCount = c.count;
        // Null arrays go only with the count of -3, so they also show that such a count keeps the
        // arrays from being read.
        config.dimensionValues = c.dimensions.empty() ? nullptr : c.dimensions.data();
        config.metricValues = c.metrics.empty() ? nullptr : c.metrics.data();
        Send("act", "cat", config);
        // The peer keeps the requests of all cases, so the latest is the one to look at.
        std::string request = peer.Requests().back();
        std::string body = request.substr(request.find("\r\n\r\n") + 4);
        // 17 is the length of "&ds=reporting_dll"; what follows it is the pairs alone.
        std::string tail = body.substr(body.find("&ds=reporting_dll") + 17);
        EXPECT_EQ(tail, c.pairs) << c.count;
    }
    EXPECT_EQ(peer.Requests().size(), std::size(cases));
}

TEST_F(AnalyticsExport, TextArgumentsByNumberAndNull) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(StoreClientId());
    Send(Number(102), Number(302), ProductConfig());
    // Here both number 109 and a null pointer come out as empty text, and the hit is sent all the
    // same.
    Send(Number(109), nullptr, ProductConfig());
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(BodyParam(peer.Requests()[0], "ea"), "reg%20trial");
    EXPECT_EQ(BodyParam(peer.Requests()[0], "ec"), "ce_cycle");
    EXPECT_EQ(BodyParam(peer.Requests()[1], "ea"), "");
    EXPECT_EQ(BodyParam(peer.Requests()[1], "ec"), "");
}

TEST_F(AnalyticsExport, TestingSwitchSelectsTheTrackingId) {
    struct Case {
        bool present;
        DWORD value;
        const char *tid;
    };
    // The absent case must come first, because a value written by one case stays for the next. The
    // 7 shows that any non-zero value switches, not just 1.
    const Case cases[] = {{false, 0, TEST_PRODUCTION_TRACKING_ID},
                          {true, 0, TEST_PRODUCTION_TRACKING_ID},
                          {true, 1, TEST_TESTING_TRACKING_ID},
                          {true, 7, TEST_TESTING_TRACKING_ID}};
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    for (const Case &c : cases) {
        if (c.present)
            ASSERT_TRUE(testreg::WriteDword(L"Software\\Tarvel Systems", L"LCEnableTesting", c.value));
        Send("a", "b", ProductConfig());
        EXPECT_EQ(BodyParam(peer.Requests().back(), "tid"), c.tid) << c.value;
    }
    // The export reads the switch and leaves it as the last case wrote it.
    EXPECT_EQ(testreg::ReadDword(L"Software\\Tarvel Systems", L"LCEnableTesting"), 7u);
}

// Covers both an empty and a null key path, which must behave alike.
TEST_F(AnalyticsExport, WithoutKeyPathEveryHitHasANewClientIdAndNothingIsStored) {
    {
        LoopbackPeer peer(TEST_ANALYTICS_HOST);
        Send("a", "b", Config(L"", "Name", "Ver"));
        Send("a", "b", Config(nullptr, "Name", "Ver"));
        ASSERT_EQ(peer.Requests().size(), 2u);
        // The 8-4-4-4-12 form in lower case, as UuidToStringA writes it.
        const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
        const std::string first = BodyParam(peer.Requests()[0], "cid");
        const std::string second = BodyParam(peer.Requests()[1], "cid");
        EXPECT_TRUE(std::regex_match(first, uuid)) << first;
        EXPECT_TRUE(std::regex_match(second, uuid)) << second;
        EXPECT_NE(first, second);
        // The name and version passed in are not used without a key path; the defaults remain.
        EXPECT_EQ(BodyParam(peer.Requests()[0], "an"), "unknown");
        EXPECT_EQ(BodyParam(peer.Requests()[0], "av"), "unknown");
    }
    Send("a", "b", Config(L""));  // no peer: not queued either
    // Reading the testing switch opens this key and so creates it, but it must stay without
    // subkeys and values.
    EXPECT_TRUE(testreg::KeyExists(L"Software\\Tarvel Systems"));
    EXPECT_TRUE(testreg::SubKeys(L"Software\\Tarvel Systems").empty());
    EXPECT_TRUE(testreg::ValueNames(L"Software\\Tarvel Systems").empty());
}

TEST_F(AnalyticsExport, AnyResponseStatusCountsAsDelivered) {
    // A new peer for each status, so every count starts from zero and must be exactly 1.
    for (int status : {200, 400, 404, 500}) {
        LoopbackPeer peer(TEST_ANALYTICS_HOST);
        peer.SetDefault(PeerReply::Status(status, "error page"));
        Send("a", "b", ProductConfig());
        EXPECT_EQ(peer.RequestCount(), 1u) << status;
    }
    EXPECT_TRUE(PendingPosts().empty());
}

// Covers two ways to get no response: a refused connection, and a peer that takes the request and
// closes.
TEST_F(AnalyticsExport, NoResponseQueuesTheEventAsPassed) {
    Send("reg trial&x", "cat egory", ProductConfig());  // nothing listens: refused
    {
        LoopbackPeer peer(TEST_ANALYTICS_HOST);
        peer.SetDefault(PeerReply::Close());
        Send(Number(105), "second", ProductConfig());
        EXPECT_EQ(peer.RequestCount(), 1u);
    }
    const std::vector<StoredPost> posts = PendingPosts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, L"Pending1");
    EXPECT_EQ(posts[0].destination, 0u);
    // The queue holds the plain text, with its space and ampersand, and not the encoded form that
    // was sent.
    EXPECT_EQ(posts[0].action, L"reg trial&x");
    EXPECT_EQ(posts[0].category, L"cat egory");
    EXPECT_EQ(posts[1].name, L"Pending2");
    // Number 105 was turned into its text before queueing, so the post does not depend on the
    // number.
    EXPECT_EQ(posts[1].action, L"first launch");
    EXPECT_EQ(posts[1].category, L"second");
    std::vector<std::wstring> values = testreg::ValueNames(dataKey_ + L"\\Pending1");
    // Sorted, so that the order in which the registry lists the values does not matter.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::wstring>{L"action", L"category", L"destination"}));
    // the client identifier was stored before the send failed
    EXPECT_EQ(testreg::ReadString(dataKey_, L"GA.install.cid").size(), 36u);
}

TEST_F(AnalyticsExport, TraceIsTheRequestThenTheResponse) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    peer.SetDefault(PeerReply::Raw("HTTP/1.1 500 Oops\r\nX-A: 1\r\nContent-Length: 4\r\n\r\nbody"));
    ASSERT_TRUE(StoreClientId());
    // Only what the send itself writes is compared.
    trace_.Clear();
    Send("a", "b", ProductConfig());
    const std::string hit = ExpectedHit(HitBody(ProductHit("b", "a")));
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{hit});
    // Each entry is one write. The response's header text comes without the status line and
    // without the blank line that ends it.
    const std::vector<std::string> expected = {
        "\r\n", hit, "\r\n\r\n", "X-A: 1\r\nContent-Length: 4", "\r\n", "body", "\r\n"};
    EXPECT_EQ(trace_.Writes(), expected);
}

TEST_F(AnalyticsExport, TraceOfNoResponseEndsWithTheErrorText) {
    ASSERT_TRUE(StoreClientId());
    trace_.Clear();
    // No peer is listening, so the trace has the request and then the client's error text in place
    // of header and body.
    Send("a", "b", ProductConfig());
    const std::vector<std::string> writes = trace_.Writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], "\r\n");
    EXPECT_EQ(writes[1], ExpectedHit(HitBody(ProductHit("b", "a"))));
    EXPECT_EQ(writes[2], "\r\n\r\n");
    // The wording of the error is left open; it only has to be there.
    EXPECT_FALSE(writes[3].empty());
    EXPECT_EQ(writes[4], "\r\n");
}

TEST_F(AnalyticsExport, NullConfigDoesNothing) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    EXPECT_EQ(send_("a", "b", nullptr), 1);
    EXPECT_EQ(peer.RequestCount(), 0u);
    // Even the key that every client opens for the testing switch is absent, so no client was
    // made.
    EXPECT_FALSE(testreg::KeyExists(L"Software\\Tarvel Systems"));
}

}  // namespace
