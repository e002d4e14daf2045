// fnSendGoogleAnalytics against a peer that misbehaves: every fault ends in time, either as a
// response (nothing queued) or as no response (the event queued once), and leaves no handle open
// and no large buffer behind.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/evidence/ProcessResources.h"
#include "tests/support/ReportingFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long long kTenMegabytes = 10ull * 1024 * 1024;

struct FaultCase {
    const char *name;
    bool listen;  // false: nothing listens, the connection is refused
    PeerReply (*reply)();  // what the peer answers, when one listens
    bool delivered;       // counts as a response: nothing is queued
    long long minMs;
    long long maxMs;
    const char *traced;  // delivered: the body as traced (null: not checked); else the error
                         // text holds one of these "|"-separated parts
    bool measureMemory;
};

void PrintTo(const FaultCase &fault, std::ostream *out) { *out << fault.name; }

const std::string kOkHead = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";

PeerReply Silent() { return PeerReply::Hold(); }
PeerReply ResetInHeader() { return PeerReply::ResetAfter("HTTP/1.1 200 OK\r\nContent-Le"); }
PeerReply ResetInBody() { return PeerReply::ResetAfter(kOkHead + "the first part"); }
PeerReply BodyDrippingPastTheDeadline() {
    // The header at once, then one body byte every 400 ms: the whole body would take 40 s.
    return PeerReply::DripAfter(kOkHead + std::string(100, 'b'), kOkHead.size(), 400);
}
PeerReply GarbageStatusLine() { return PeerReply::Raw("SSH-2.0-OpenSSH_9.2\r\n\r\n"); }
PeerReply MangledStatusCode() { return PeerReply::Raw("HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n"); }
PeerReply TenMegabyteBody() { return PeerReply::Filled(200, kTenMegabytes, 1); }
PeerReply ChunkedWithExtensionsAndTrailers() {
    return PeerReply::Raw(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5;name=value\r\nhello\r\n"
        "6 ; quoted=\"a;b\"\r\n world\r\n"
        "0;last\r\nX-Trailer: t\r\nX-Other: u\r\n\r\n");
}
PeerReply BodyEndedByClose() { return PeerReply::Raw("HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\nuntil the end"); }
PeerReply ContinueThenOk() {
    return PeerReply::Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}
// A body framed by Content-Length would be missing: the client must not wait for it.
PeerReply NoContentWithLength() {
    return PeerReply::Raw("HTTP/1.1 204 No Content\r\nContent-Length: 25\r\n\r\n");
}
PeerReply NotModifiedWithLength() {
    return PeerReply::Raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 25\r\n\r\n");
}
PeerReply OneHugeHeaderField() {
    return PeerReply::Raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') +
                          "\r\nContent-Length: 2\r\n\r\nok");
}
PeerReply ManyHeaderFields() {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; head.size() <= 66 * 1024; ++i) head += "X-Field-" + std::to_string(i) + ": value\r\n";
    return PeerReply::Raw(head + "Content-Length: 2\r\n\r\nok");
}

// Windows reports a reset as 10054; Wine 8 reports it as an orderly close.
constexpr char kReset[] = "10054|closed before the response was complete";

// The two slow cases wait for the client's 20 s response deadline.
const FaultCase kCases[] = {
    {"ConnectionRefused", false, nullptr, false, 0, 3000, "10061", false},
    {"AcceptedAndNeverAnswered", true, Silent, false, 19500, 23000, "no complete response", false},
    {"ResetInsideTheHeader", true, ResetInHeader, false, 0, 5000, kReset, false},
    {"ResetInsideTheBody", true, ResetInBody, false, 0, 5000, kReset, false},
    {"BodyDripsPastTheDeadline", true, BodyDrippingPastTheDeadline, false, 19500, 23000,
     "no complete response", false},
    {"GarbageStatusLine", true, GarbageStatusLine, false, 0, 3000, "status line", false},
    {"MangledStatusCode", true, MangledStatusCode, false, 0, 3000, "status line", false},
    {"TenMegabyteBody", true, TenMegabyteBody, true, 0, 15000, nullptr, true},
    {"ChunkedWithExtensionsAndTrailers", true, ChunkedWithExtensionsAndTrailers, true, 0, 3000,
     "hello world", false},
    {"BodyEndedByClose", true, BodyEndedByClose, true, 0, 3000, "until the end", false},
    {"ContinueThenOk", true, ContinueThenOk, true, 0, 3000, "ok", false},
    {"NoContentWithContentLength", true, NoContentWithLength, true, 0, 3000, "", false},
    {"NotModifiedWithContentLength", true, NotModifiedWithLength, true, 0, 3000, "", false},
    {"HeaderFieldOver64KiB", true, OneHugeHeaderField, false, 0, 3000, "too large", false},
    {"HeaderSectionOver64KiB", true, ManyHeaderFields, false, 0, 3000, "too large", false},
};

class PeerFault : public ReportingTest, public testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        // Winsock stays started for the whole test, so that its first-use handles come and go
        // only once, during the warm-up.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock_), 0);
        ASSERT_NE(send_, nullptr);
        WarmUp();
    }
    void TearDown() override { WSACleanup(); }

    // Before anything is counted: one refused and one answered exchange, for another product, and a
    // held connection torn down with its peer. Waits on this thread leave events that Wine and the
    // thread library keep for the thread's life; these make them.
    void WarmUp() {
        std::thread sleeper([] { Sleep(50); });
        sleeper.join();
        SOCKET idle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(idle, &readable);
        timeval wait = {0, 50000};
        EXPECT_EQ(select(0, &readable, nullptr, nullptr, &wait), 0);
        closesocket(idle);
        const ReportingConfig config = Config(kOtherProduct);
        send_("warm-up", "warm-up", &config);
        Exchange(PeerReply::Status(200), "warm-up", config);
        {
            LoopbackPeer peer(TEST_ANALYTICS_HOST);
            ASSERT_TRUE(peer.Listening());
            peer.SetDefault(PeerReply::Hold());
            SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in where = {};
            where.sin_family = AF_INET;
            where.sin_port = htons(80);
            inet_pton(AF_INET, TEST_ANALYTICS_HOST, &where.sin_addr);
            ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&where), sizeof(where)), 0);
            const char request[] = "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
            send(client, request, sizeof(request) - 1, 0);
            ASSERT_TRUE(peer.WaitForRequests(1, 5000));
            closesocket(client);
        }
        trace_.Clear();
    }

    struct Outcome {
        long long elapsedMs = 0;
        std::vector<std::string> received;
        unsigned long long privateGrowth = 0;  // the highest private bytes during the call, above before
    };

    // One call of the export against a peer that gives this reply (none: nothing listens).
    Outcome Exchange(std::optional<PeerReply> reply, const char *action, const ReportingConfig &config) {
        Outcome outcome;
        std::unique_ptr<LoopbackPeer> peer;
        if (reply) {
            peer = std::make_unique<LoopbackPeer>(TEST_ANALYTICS_HOST);
            EXPECT_TRUE(peer->Listening());
            peer->SetDefault(*reply);
        }
        const PrivateBytes before = ReadPrivateBytes();
        PrivateBytesSampler sampler;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(send_(action, "faults", &config), 1);
        outcome.elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        sampler.Stop();
        const unsigned long long baseline = std::max(before.current, before.peak);
        outcome.privateGrowth = sampler.Highest() > baseline ? sampler.Highest() - baseline : 0;
        if (peer) outcome.received = peer->Requests();
        return outcome;
    }

    static constexpr const wchar_t *kOtherProduct = L"Software\\Tarvel Systems\\Warm-up";
    WSADATA winsock_ = {};
    decltype(fnSendGoogleAnalytics) *send_ = QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics);
};

std::vector<std::string> Parts(const std::string &alternatives) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t bar = alternatives.find('|', start);
        parts.push_back(alternatives.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

// The open handles once the test peer's threads have wound down (a thread's own handles go only
// as it ends, a moment after it was joined).
OpenHandles SettledHandles(const OpenHandles &expected) {
    OpenHandles handles = CountOpenHandles();
    for (int wait = 0; wait < 20 && handles.others != expected.others; ++wait) {
        Sleep(50);
        handles = CountOpenHandles();
    }
    return handles;
}

TEST_P(PeerFault, EndsInTimeWithItsOutcomeAndLeavesNothingOpen) {
    const FaultCase &fault = GetParam();
    ASSERT_TRUE(StoreClientId());

    // The same exchange with a small body, for the memory that a call costs anyway.
    unsigned long long controlGrowth = 0;
    if (fault.measureMemory)
        controlGrowth = Exchange(PeerReply::Filled(200, 1024, 1), "control", Config(kOtherProduct))
                            .privateGrowth;

    const OpenHandles handlesBefore = CountOpenHandles();
    std::optional<PeerReply> reply;
    if (fault.listen) reply = fault.reply();
    const Outcome outcome = Exchange(reply, fault.name, ProductConfig());
    const OpenHandles handlesAfter = SettledHandles(handlesBefore);

    EXPECT_GE(outcome.elapsedMs, fault.minMs);
    EXPECT_LE(outcome.elapsedMs, fault.maxMs);

    // One request, sent once and whole.
    ASSERT_EQ(outcome.received.size(), fault.listen ? 1u : 0u);
    if (fault.listen) {
        EXPECT_EQ(outcome.received[0], ExpectedHit(HitBody(ProductHit("faults", fault.name))));
    }

    const std::vector<StoredPost> posts = PendingPosts();
    if (fault.delivered) {
        EXPECT_TRUE(posts.empty());
    } else {
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].name, L"Pending1");
        EXPECT_EQ(posts[0].destination, 0u);
        EXPECT_EQ(posts[0].category, L"faults");
        EXPECT_EQ(posts[0].action, std::wstring(fault.name, fault.name + strlen(fault.name)));
    }

    // The trace of the call: the request, then the response's header and body, or the error text.
    std::vector<std::string> writes = trace_.Writes();
    const size_t traced = fault.delivered ? 7u : 5u;
    ASSERT_GE(writes.size(), traced);
    writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(traced));
    EXPECT_EQ(writes[1].substr(0, 22), "POST /collect HTTP/1.1");
    if (fault.delivered) {
        if (fault.traced != nullptr) {
            EXPECT_EQ(writes[5], fault.traced);
        }
    } else {
        bool named = false;
        for (const std::string &part : Parts(fault.traced))
            named = named || writes[3].find(part) != std::string::npos;
        EXPECT_TRUE(named) << "error text: " << writes[3];
    }

    // No socket, key, mutex or thread stays open; of events at most the one that a wait of this
    // thread, or a contended lock of the test peer, leaves with Wine's thread library.
    EXPECT_EQ(handlesAfter.others, handlesBefore.others);
    EXPECT_LE(handlesAfter.events, handlesBefore.events + 1);

    if (fault.measureMemory) {
        // The body is read and dropped past its kept start: the call costs about what a small one
        // does, far less than the body.
        EXPECT_LT(outcome.privateGrowth, controlGrowth + kTenMegabytes / 8)
            << "private bytes grew by " << outcome.privateGrowth << ", for a small body by "
            << controlGrowth;
        EXPECT_EQ(writes[5], std::string(64 * 1024, 'x'));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerFault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

}  // namespace
