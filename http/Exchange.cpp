/*
 * Drives one request and its response over an abstract stream under a single deadline. The send
 * loop runs until the whole request is taken; the receive loop then hands each chunk to a
 * ResponseReader, whose state decides when reading stops. The time left is worked out afresh for
 * each step, so slow steps use up one shared budget. A failure returns null with error filled in;
 * success leaves error as it was.
 */
#include "http/Exchange.h"

#include <algorithm>

#include "http/ResponseReader.h"

namespace quorvant::http {
namespace {

// What a write that takes nothing is reported as: WSAECONNRESET.
constexpr int kConnectionReset = 10054;

}  // namespace

uint32_t MillisecondsLeft(const Clock &clock, uint64_t deadline) {
    const uint64_t now = clock.NowMs();
    // Compared before subtracting, since the unsigned difference would wrap to a huge wait. With a
    // deadline of 5000, a clock at 4200 gives 800 and one at 5001 gives 0.
    if (deadline <= now) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 0xFFFFFFFEu));
}

std::string WithErrorCode(const std::string &what, int code) {
    return what + " (Winsock error " + std::to_string(code) + ")";
}

std::unique_ptr<Response> Exchange(ByteStream &stream, const Clock &clock, const std::string &requestBytes,
                                   uint32_t responseMs, const std::string &peer, std::string &error) {
    // The deadline runs from the start of sending to the end of the response.
    const uint64_t deadline = clock.NowMs() + responseMs;
    const std::string timedOut =
        "no complete response from " + peer + " within " + std::to_string(responseMs) + " ms";

    // Sending.
    for (size_t sent = 0; sent < requestBytes.size();) {
        const StreamStep step =
            stream.WriteSome(requestBytes.data() + sent, requestBytes.size() - sent, MillisecondsLeft(clock, deadline));
        if (step.outcome == StreamStep::Outcome::Done && step.bytes > 0) {
            // The clamp keeps sent within the request's size, so the remaining length cannot wrap.
            sent += std::min(step.bytes, requestBytes.size() - sent);
            continue;
        }
        if (step.outcome == StreamStep::Outcome::TimedOut) {
            error = timedOut;
        } else {
            // Neither a write of 0 bytes nor a failure with code 0 has an error code to show, so
            // both report the reset code.
            const int code = step.outcome == StreamStep::Outcome::Failed && step.error != 0 ? step.error
                                                                                             : kConnectionReset;
            error = WithErrorCode("sending the request to " + peer + " failed", code);
        }
        return nullptr;
    }

    // Receiving, until the response is complete or fails.
    ResponseReader reader;
    char buffer[16 * 1024];
    while (reader.GetState() == ResponseReader::State::Reading) {
        const StreamStep step = stream.ReadSome(buffer, sizeof(buffer), MillisecondsLeft(clock, deadline));
        if (step.outcome == StreamStep::Outcome::Done) {
            if (step.bytes > 0) {
                reader.Feed(buffer, std::min(step.bytes, sizeof(buffer)));
            } else {
                // The stream's end may complete the response or cut it short; Finish makes the
                // reader settle which, and that ends the loop.
                reader.Finish();
            }
            continue;
        }
        error = step.outcome == StreamStep::Outcome::TimedOut
                    ? timedOut
                    : WithErrorCode("the connection to " + peer + " broke while reading the response", step.error);
        return nullptr;
    }
    if (reader.Failed()) {
        error = std::string(ResponseReader::FailureText(reader.GetFailure())) + " (" + peer + ")";
        return nullptr;
    }

    auto response = std::make_unique<Response>();
    response->status = reader.Status();
    response->header = reader.HeaderText();
    response->body = reader.Body();
    return response;
}

}  // namespace quorvant::http
