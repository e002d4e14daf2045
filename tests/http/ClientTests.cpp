// The client against a real loopback peer: what counts as a response, and the ways none comes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestSettings.h"
#include "http/HttpClient.h"
#include "http/WinsockStream.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using quorvant::http::Client;
using quorvant::http::Deadlines;
using quorvant::http::Request;
using quorvant::http::Response;
using Clock = std::chrono::steady_clock;

// The build's own loopback address, so that builds side by side keep to their own ports.
const std::string kAddress = TEST_ANALYTICS_HOST;

// The request shared by most tests. Its body, "v=1&ea=SCA_INSTALL", is 18 bytes long, which is the
// Content-Length expected at the peer. The name "HOST" must go out as written, with no second host
// field beside it.
Request SenderRequest() {
    Request request;
    request.UsePost();
    request.SetPath("/collect");
    request.AddHeader("HOST", kAddress);
    request.AddHeader("Accept", "*/*");
    request.SetContentType("text/html");
    request.AddParam("v", "1");
    request.AddParam("ea", "SCA_INSTALL");
    return request;
}

sockaddr_in LoopbackAddress(unsigned short port) {
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // The address is parsed as an IPv4 literal without any name lookup, so kAddress must not be a
    // host name.
    inet_pton(AF_INET, kAddress.c_str(), &where.sin_addr);
    return where;
}

// A loopback port that refuses connections: a socket bound to it, never listening, keeps it for
// the test's lifetime, so that nobody else can take it. Made after the client under test (or
// another holder of Winsock): its own start of Winsock is given back at once, so that the
// client's start alone keeps the socket open.
class RefusingPort {
public:
    RefusingPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        holder_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Port 0 lets the system pick a free port. The getsockname call below then reads back
        // which one it was, in network byte order.
        sockaddr_in where = LoopbackAddress(0);
        bind(holder_, reinterpret_cast<sockaddr *>(&where), sizeof(where));
        int length = sizeof(where);
        getsockname(holder_, reinterpret_cast<sockaddr *>(&where), &length);
        port_ = ntohs(where.sin_port);
        WSACleanup();
    }
    // Needs Winsock still started. Declared after the client, this object is destroyed before it,
    // so the socket is closed while the client's start still holds.
    ~RefusingPort() { closesocket(holder_); }
    // A copy would close the same socket a second time, so copying is ruled out.
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    unsigned short Port() const { return port_; }

private:
    SOCKET holder_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

// Uses the steady clock, so a change of the system time during a test can't distort the measured
// wait.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The reply is 43 bytes long. Sent byte by byte, it takes about 86 ms at 2 ms each and about 4.3 s
// at 100 ms each, which is how one text serves both a passing and a timed-out test.
const std::string kSlowReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(HttpClient, AnyStatusIsAResponseAndNothingIsFollowed) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    // The replies are given in this order, one for each request, so they must line up with the
    // expected table below.
    peer.Script({PeerReply::Status(200, "fine"), PeerReply::Status(404, "missing"),
                 PeerReply::Status(500, "broken", "X-Trace: 1\r\n"),
                 PeerReply::Raw("HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/x\r\n"
                                "Content-Length: 0\r\n\r\n")});
    struct Expected {
        int status;
        const char *header;
        const char *body;
    };
    // The header text has neither the status line nor the closing blank line, and its fields stay
    // joined by CRLF. An empty body, as for the redirect, is still a response.
    const Expected expected[] = {{200, "Content-Length: 4", "fine"},
                                 {404, "Content-Length: 7", "missing"},
                                 {500, "Content-Length: 6\r\nX-Trace: 1", "broken"},
                                 {301, "Location: http://127.0.0.1:1/x\r\nContent-Length: 0", ""}};
    const Request request = SenderRequest();
    Client client;  // one client, several sends: each on its own connection
    for (const Expected &want : expected) {
        std::unique_ptr<Response> response = client.SynchronousRequest(kAddress, peer.Port(), request);
        ASSERT_NE(response, nullptr) << client.LastErrorText();
        EXPECT_EQ(response->status, want.status);
        EXPECT_EQ(response->header, want.header);
        EXPECT_EQ(response->body, want.body);
        // A successful send leaves no error text behind.
        EXPECT_EQ(client.LastErrorText(), "");
    }
    const std::vector<std::string> received = peer.Requests();
    ASSERT_EQ(received.size(), 4u);  // one per send, and no request for the redirect
    // The same Request object is sent each time, and identical bytes show that sending doesn't
    // alter it.
    for (const std::string &bytes : received)
        EXPECT_EQ(bytes, "POST /collect HTTP/1.1\r\nHOST: " + kAddress +
                             "\r\nAccept: */*\r\nContent-Type: text/html\r\n"
                             "Content-Length: 18\r\n\r\nv=1&ea=SCA_INSTALL");
}

TEST(HttpClient, AddsHostFieldWhenRequestHasNone) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    // With no path and no host field set, the client must fill in "/" and a Host field holding the
    // address it was given. The content type is the one a POST gets by default.
    Request request;
    request.UsePost();
    request.AddParam("a", "1");
    Client client;
    ASSERT_NE(client.SynchronousRequest(kAddress, peer.Port(), request), nullptr) << client.LastErrorText();
    ASSERT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(peer.Requests()[0],
              "POST / HTTP/1.1\r\nHost: " + kAddress +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1");
}

TEST(HttpClient, ConnectsToAPeerOnIpv6Loopback) {
    LoopbackPeer peer("::1", 0);
    ASSERT_TRUE(peer.Listening());
    peer.SetDefault(PeerReply::Status(404, "v6"));
    Request request;
    request.UsePost();
    request.SetPath("/collect");
    // The field name differs in case from the "Host" that the client would add. The expected bytes
    // hold this one alone, so the client's check for an existing field ignores case.
    request.AddHeader("HOST", "::1");
    request.AddParam("a", "1");
    Client client;
    std::unique_ptr<Response> response = client.SynchronousRequest("::1", peer.Port(), request);
    ASSERT_NE(response, nullptr) << client.LastErrorText();
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "v6");
    ASSERT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(peer.Requests()[0],
              "POST /collect HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHOST: ::1\r\n"
              "Content-Length: 3\r\n\r\na=1");
}

// The address list is built by hand instead of by a name lookup, which fixes the order: the
// refused IPv4 address first, then the listening IPv6 one.
TEST(HttpClient, TriesEachAddressInTurn) {
    LoopbackPeer peer("::1", 0);
    ASSERT_TRUE(peer.Listening());
    // Made after the peer, whose listening socket already needs Winsock started, so that the
    // cleanup in this constructor doesn't end Winsock for the process.
    const RefusingPort refusing;
    sockaddr_in refused = LoopbackAddress(refusing.Port());
    sockaddr_in6 listening = {};
    listening.sin6_family = AF_INET6;
    listening.sin6_port = htons(peer.Port());
    inet_pton(AF_INET6, "::1", &listening.sin6_addr);
    addrinfo second = {};
    second.ai_family = AF_INET6;
    second.ai_socktype = SOCK_STREAM;
    second.ai_protocol = IPPROTO_TCP;
    second.ai_addrlen = sizeof(listening);
    second.ai_addr = reinterpret_cast<sockaddr *>(&listening);
    // Copying second carries over the socket type and protocol; the family, address and length are
    // then replaced. Both entries point to local addresses, which must outlive the Connect calls.
    addrinfo first = second;
    first.ai_family = AF_INET;
    first.ai_addrlen = sizeof(refused);
    first.ai_addr = reinterpret_cast<sockaddr *>(&refused);
    first.ai_next = &second;

    quorvant::http::WinsockStream stream;
    const quorvant::http::StreamStep connected = stream.Connect(&first, 2000);
    ASSERT_EQ(connected.outcome, quorvant::http::StreamStep::Outcome::Done) << connected.error;
    const quorvant::http::TickClock clock;
    // A connection alone doesn't show which address was reached. Sending a request and finding it
    // at the peer proves that it was the second one.
    const std::string bytes = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    std::string error;
    // The "x" is the peer's name for use in error texts and plays no part in the connection.
    EXPECT_NE(quorvant::http::Exchange(stream, clock, bytes, 5000, "x", error), nullptr) << error;
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{bytes});

    // With the refused address alone, its refusal is the outcome.
    first.ai_next = nullptr;
    // A fresh stream is used, since the first one already holds a connection.
    quorvant::http::WinsockStream alone;
    const quorvant::http::StreamStep failed = alone.Connect(&first, 2000);
    EXPECT_EQ(failed.outcome, quorvant::http::StreamStep::Outcome::Failed);
    EXPECT_EQ(failed.error, WSAECONNREFUSED);
}

TEST(HttpClient, ReadsAResponseArrivingByteByByte) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    peer.SetDefault(PeerReply::Drip(kSlowReply, 2));
    // The deadlines are in milliseconds, connect first and response second. Ten seconds leave
    // ample room for 43 pauses, even when the system stretches each short sleep.
    Client client(Deadlines{2000, 10000});
    std::unique_ptr<Response> response = client.SynchronousRequest(kAddress, peer.Port(), SenderRequest());
    ASSERT_NE(response, nullptr) << client.LastErrorText();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
}

TEST(HttpClient, RefusedPortFailsFast) {
    Client client;  // default deadlines: a refusal must not wait for them
    // Must come after the client, whose start of Winsock keeps this socket open.
    const RefusingPort refusing;
    const unsigned short port = refusing.Port();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SynchronousRequest(kAddress, port, SenderRequest()), nullptr);
    EXPECT_LT(MillisecondsSince(start), 3000);
    // The client started Winsock itself: the failure is the refusal (10061), not 10093.
    EXPECT_NE(client.LastErrorText().find("connect to " + kAddress + ":" + std::to_string(port) + " failed"),
              std::string::npos)
        << client.LastErrorText();
    EXPECT_NE(client.LastErrorText().find("10061"), std::string::npos) << client.LastErrorText();
}

TEST(HttpClient, ConnectTimesOutAtTheConnectDeadline) {
    // A listener that never accepts: once its queue is full, further connects get no answer.
    WSADATA data;
    // Winsock is started here because the sockets below are made before the client exists. The
    // matching WSACleanup comes after they are closed; the client has its own start.
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in where = LoopbackAddress(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof(where)), 0);
    // A backlog of 0 asks for the shortest queue, so that few connections are needed to fill it.
    ASSERT_EQ(listen(listener, 0), 0);
    int length = sizeof(where);
    getsockname(listener, reinterpret_cast<sockaddr *>(&where), &length);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; ++i) {
        SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        // Non-blocking mode makes connect return at once; otherwise a filler that finds the queue
        // full would hold up the test itself.
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, reinterpret_cast<sockaddr *>(&where), sizeof(where));
        fillers.push_back(filler);
    }
    // Gives the fillers time to take their places in the queue before the client tries and the
    // clock starts.
    Sleep(100);

    Client client(Deadlines{500, 2000});
    const Clock::time_point start = Clock::now();
    std::unique_ptr<Response> response =
        client.SynchronousRequest(kAddress, ntohs(where.sin_port), SenderRequest());
    // Taken before the sockets are closed, so that the cleanup doesn't count towards the wait. The
    // cleanup in turn comes before the checks.
    const long long elapsed = MillisecondsSince(start);
    for (SOCKET filler : fillers) closesocket(filler);
    closesocket(listener);
    WSACleanup();

    EXPECT_EQ(response, nullptr);
    // The lower bound is a little under 500 ms to allow for coarse timers. The upper bound equals
    // the response deadline, so a client waiting for that one instead would fail.
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 2000);
    EXPECT_NE(client.LastErrorText().find("timed out after 500 ms"), std::string::npos)
        << client.LastErrorText();
}

TEST(HttpClient, PeerClosingWithoutAnswerIsNoResponse) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    peer.SetDefault(PeerReply::Close());
    Client client;
    const Clock::time_point start = Clock::now();
    // A connection that closes with no bytes sent gives null and an error text, not an empty
    // response.
    EXPECT_EQ(client.SynchronousRequest(kAddress, peer.Port(), SenderRequest()), nullptr);
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_NE(client.LastErrorText().find("closed before a response"), std::string::npos)
        << client.LastErrorText();
    EXPECT_EQ(peer.RequestCount(), 1u);  // no retry
}

TEST(HttpClient, SilentPeerTimesOutAtTheResponseDeadline) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    peer.SetDefault(PeerReply::Hold());
    // The response deadline is the short one here, so a wait near 500 ms shows that this limit
    // ended the send and not the 2000 ms for connecting.
    Client client(Deadlines{2000, 500});
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SynchronousRequest(kAddress, peer.Port(), SenderRequest()), nullptr);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 3000);
    EXPECT_NE(client.LastErrorText().find("no complete response"), std::string::npos)
        << client.LastErrorText();
}

TEST(HttpClient, DrippingPeerCannotHoldPastTheDeadline) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    peer.SetDefault(PeerReply::Drip(kSlowReply, 100));  // about 4 s for the whole reply
    // A byte comes every 100 ms, so a limit of 600 ms on each single read would never run out. The
    // send can end in time only if one deadline covers the whole response; by then about 6 of the
    // 43 bytes have come.
    Client client(Deadlines{2000, 600});
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(client.SynchronousRequest(kAddress, peer.Port(), SenderRequest()), nullptr);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 550);
    // Well below the 4.3 s that the full reply would take, so the client can't have waited for its
    // end.
    EXPECT_LT(elapsed, 2500);
    EXPECT_NE(client.LastErrorText().find("no complete response"), std::string::npos)
        << client.LastErrorText();
}

TEST(HttpClient, ResetInsideTheHeaderIsNoResponse) {
    LoopbackPeer peer(kAddress, 0);
    ASSERT_TRUE(peer.Listening());
    // The status line arrives whole and the reset comes in the middle of a field name. The 200
    // already received must not be passed on as a response.
    peer.SetDefault(PeerReply::ResetAfter("HTTP/1.1 200 OK\r\nContent-Le"));
    Client client;
    EXPECT_EQ(client.SynchronousRequest(kAddress, peer.Port(), SenderRequest()), nullptr);
    // Windows reports the reset (10054); Wine 8 reports it as an orderly close.
    const std::string &error = client.LastErrorText();
    EXPECT_TRUE(error.find("10054") != std::string::npos ||
                error.find("closed before the response was complete") != std::string::npos)
        << error;
}

}  // namespace
