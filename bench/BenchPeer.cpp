/*
 * Answers HTTP requests with one fixed reply from a single background thread. The constructor
 * opens the listener and starts the loop, which gathers header and body in a stack buffer, updates
 * the two atomic counters and sends the reply. Closing the listener is also the stop signal: the
 * pending accept fails and the loop returns.
 */
#include "bench/BenchPeer.h"
#include "tests/support/LoopbackPeer.h"

#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Content-Length of a request's header section (without its final empty line); 0 when absent.
size_t ContentLength(const char *head, size_t length) {
    // The leading line break ties the match to the start of a header line, so a longer name that
    // merely ends in content-length does not count.
    static const char kName[] = "\r\ncontent-length:";
    const size_t nameLength = sizeof(kName) - 1;
    for (size_t i = 0; i + nameLength <= length; ++i) {
        if (_strnicmp(head + i, kName, nameLength) == 0)
            return static_cast<size_t>(std::strtoul(head + i + nameLength, nullptr, 10));
    }
    return 0;
}

}  // namespace

const std::string &BenchPeer::Reply() {
    static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    return reply;
}

BenchPeer::BenchPeer(const std::string &address, unsigned short port, std::string expectedBody)
    : expectedBody_(std::move(expectedBody)) {
    SOCKET listener = ListenOnLoopback(address, port, true);
    // Without a listener no thread starts, and the destructor tests the same value before it
    // joins.
    if (listener == INVALID_SOCKET) return;
    listener_ = listener;
    thread_ = std::thread(&BenchPeer::Serve, this);
}

BenchPeer::~BenchPeer() {
    if (listener_ == INVALID_SOCKET) return;
    // Must come before the join, since the thread may be blocked in accept.
    closesocket(listener_);
    thread_.join();
}

void BenchPeer::Serve() {
    char buffer[8192];
    for (;;) {
        SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) return;
        size_t received = 0;
        size_t bodyStart = 0;
        size_t expected = 0;  // 0 until the header section is complete
        while (expected == 0 || received < expected) {
            if (received == sizeof(buffer)) break;  // larger than any request of the bench
            const int got = recv(connection, buffer + received, static_cast<int>(sizeof(buffer) - received), 0);
            if (got <= 0) break;
            received += static_cast<size_t>(got);
            if (expected == 0) {
                for (size_t i = 0; i + 4 <= received; ++i) {
                    if (std::memcmp(buffer + i, "\r\n\r\n", 4) == 0) {
                        bodyStart = i + 4;
                        // The i + 2 keeps the line break that ends the last header, where the
                        // number parse stops. With the empty line found at i = 56 and a length of
                        // 5, the body starts at 60 and 65 bytes are expected.
                        expected = bodyStart + ContentLength(buffer, i + 2);
                        break;
                    }
                }
            }
        }
        // A request that broke off or outgrew the buffer is neither counted nor answered.
        if (expected != 0 && received >= expected) {
            const size_t bodyLength = expected - bodyStart;
            if (bodyLength == expectedBody_.size() &&
                std::memcmp(buffer + bodyStart, expectedBody_.data(), bodyLength) == 0)
                matched_.fetch_add(1);
            served_.fetch_add(1);
            send(connection, Reply().data(), static_cast<int>(Reply().size()), 0);
        }
        shutdown(connection, SD_SEND);
        closesocket(connection);
    }
}
