// One HTTP exchange over a connected byte stream: the request's bytes out, one whole response in,
// all within the response deadline. No platform calls (the stream and the clock stand for them),
// so it builds and runs anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvant::http {

struct Response {
    int status = 0;
    std::string header;  // the header fields, each "Name: value", joined by CR LF; no status line
    std::string body;    // the body, its first 64 KiB
};

// What one step on a stream did.
struct StreamStep {
    enum class Outcome { Done, Failed, TimedOut };
    Outcome outcome = Outcome::Done;
    size_t bytes = 0;  // Done: the bytes written or read
    int error = 0;     // Failed: the transport's error code (Winsock's)
};

// The two directions of one connection. Each step waits at most the milliseconds it is given;
// one that runs out of time gives TimedOut, with nothing left pending.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Writes the first bytes of data, at most size of them. Done with 0 bytes: the peer takes no
    // more.
    virtual StreamStep WriteSome(const char *data, size_t size, uint32_t msLeft) = 0;
    // Reads at most size bytes into buffer. Done with 0 bytes: the peer has ended the stream.
    virtual StreamStep ReadSome(char *buffer, size_t size, uint32_t msLeft) = 0;
};

// A monotonic clock in milliseconds.
class Clock {
public:
    virtual uint64_t NowMs() const = 0;

protected:
    ~Clock() = default;
};

// Milliseconds left before the deadline by the clock; 0 once it has passed. Never 0xFFFFFFFF,
// which a wait would take for no bound at all.
uint32_t MillisecondsLeft(const Clock &clock, uint64_t deadline);

// "<what> (Winsock error <code>)": how a failure with the transport's code reads.
std::string WithErrorCode(const std::string &what, int code);

// Writes requestBytes to the stream and reads one response, within responseMs from now by the
// clock. The response (of any status), or null with the reason, naming peer, in error.
std::unique_ptr<Response> Exchange(ByteStream &stream, const Clock &clock, const std::string &requestBytes,
                                   uint32_t responseMs, const std::string &peer, std::string &error);

}  // namespace quorvant::http
