// Runs one exchange over a stream that plays a script of writes and reads, and checks its outcome
// against a model of what the script asks for: the bytes written, the time left handed to each
// step, the response or the exact error text, and no step after the outcome is decided.
//
// Input layout:
//   byte 0   the response deadline in units of 16 ms
//   then     one step for each write or read the exchange makes, in the order it makes them:
//            a step byte s, and by its top two bits
//              00, 01  done after (s & 0x3F) * 8 ms (or out of time, if less is left), then a
//                      count byte n: a write takes n bytes of those offered (0: none); a read
//                      gives the next n bytes of the input (0: the end of the stream)
//              10      out of time: the step waits out the time left
//              11      failed, with the next byte as the transport's error code
//   Once the input runs out, every write takes all it is offered and every read ends the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/Exchange.h"
#include "http/ResponseReader.h"

namespace {

using quorvant::http::ByteStream;
using quorvant::http::Clock;
using quorvant::http::ResponseReader;
using quorvant::http::StreamStep;
using Outcome = StreamStep::Outcome;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr uint64_t kStartMs = 1u << 20;  // the clock when the exchange starts
const std::string kPeer = "peer:80";
const std::string kRequest =
    "POST /collect HTTP/1.1\r\nHOST: peer\r\nAccept: */*\r\nContent-Type: text/html\r\n"
    "Content-Length: 18\r\n\r\nv=1&ea=SCA_INSTALL";

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ == size_; }
    uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    std::string Bytes(size_t count) {
        count = std::min(count, size_ - at_);
        std::string bytes(reinterpret_cast<const char *>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The stream, its clock, and the model of the outcome: what the exchange must report once the
// script has decided it.
class ScriptedStream final : public ByteStream, public Clock {
public:
    ScriptedStream(Input &input, uint32_t responseMs)
        : input_(input), responseMs_(responseMs), deadline_(kStartMs + responseMs) {}

    uint64_t NowMs() const override { return now_; }

    StreamStep WriteSome(const char *data, size_t size, uint32_t msLeft) override {
        BeginStep(msLeft);
        Require(!reading_ && size > 0 && written_.size() + size == kRequest.size());
        Require(std::string(data, size) == kRequest.substr(written_.size()));
        const StreamStep step = Play(msLeft);
        if (step.outcome == Outcome::Done) {
            const size_t taken = std::min<size_t>(step.bytes, size);
            written_.append(data, taken);
            if (taken == 0) Decide("sending the request to " + kPeer + " failed (Winsock error 10054)");
            return {Outcome::Done, taken, 0};
        }
        if (step.outcome == Outcome::Failed)
            Decide("sending the request to " + kPeer + " failed (Winsock error " +
                   std::to_string(step.error != 0 ? step.error : 10054) + ")");
        return step;
    }

    StreamStep ReadSome(char *buffer, size_t size, uint32_t msLeft) override {
        BeginStep(msLeft);
        // Reading starts once the whole request is out, and stops once the response is decided.
        Require(written_ == kRequest && model_.GetState() == ResponseReader::State::Reading && size > 0);
        reading_ = true;
        const StreamStep step = Play(msLeft);
        if (step.outcome == Outcome::Done) {
            const std::string given = input_.Bytes(std::min<size_t>(step.bytes, size));
            given.copy(buffer, size);
            if (given.empty()) {
                model_.Finish();
            } else {
                model_.Feed(given);
            }
            if (model_.Failed())
                Decide(std::string(ResponseReader::FailureText(model_.GetFailure())) + " (" + kPeer + ")");
            if (model_.Complete()) decided_ = true;
            return {Outcome::Done, given.size(), 0};
        }
        if (step.outcome == Outcome::Failed)
            Decide("the connection to " + kPeer + " broke while reading the response (Winsock error " +
                   std::to_string(step.error) + ")");
        return step;
    }

    bool Decided() const { return decided_; }
    const std::string &ExpectedError() const { return expectedError_; }
    const ResponseReader &Model() const { return model_; }

private:
    // Each step gets exactly what is left of the one deadline, and none comes after the outcome.
    void BeginStep(uint32_t msLeft) {
        Require(!decided_);
        Require(msLeft == (deadline_ > now_ ? deadline_ - now_ : 0));
    }

    // The step's outcome before the bytes; Done carries the count byte.
    StreamStep Play(uint32_t msLeft) {
        if (input_.Empty()) return {Outcome::Done, reading_ ? 0 : kRequest.size(), 0};
        const uint8_t step = input_.Byte();
        if ((step & 0xC0) == 0xC0) return {Outcome::Failed, 0, input_.Byte()};
        const uint32_t takesMs = (step & 0x80) ? msLeft + 1 : (step & 0x3Fu) * 8;
        if (takesMs > msLeft) {
            now_ += msLeft;
            Decide("no complete response from " + kPeer + " within " + std::to_string(responseMs_) + " ms");
            return {Outcome::TimedOut, 0, 0};
        }
        now_ += takesMs;
        return {Outcome::Done, input_.Byte(), 0};
    }

    void Decide(std::string error) {
        decided_ = true;
        expectedError_ = std::move(error);
    }

    Input &input_;
    uint64_t now_ = kStartMs;
    const uint32_t responseMs_;
    const uint64_t deadline_;
    bool reading_ = false;
    bool decided_ = false;
    std::string written_;
    std::string expectedError_;
    ResponseReader model_;  // fed what the stream gives, as the exchange's reader should be
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    const uint32_t responseMs = input.Byte() * 16u;
    ScriptedStream stream(input, responseMs);
    std::string error = "left from before";
    const std::unique_ptr<quorvant::http::Response> response =
        quorvant::http::Exchange(stream, stream, kRequest, responseMs, kPeer, error);

    // The script decides every exchange, and the exchange reports what the script decided.
    Require(stream.Decided());
    if (stream.ExpectedError().empty()) {
        const ResponseReader &model = stream.Model();
        Require(response != nullptr && model.Complete());
        Require(response->status == model.Status() && response->header == model.HeaderText() &&
                response->body == model.Body());
    } else {
        Require(response == nullptr && error == stream.ExpectedError());
    }
    return 0;
}
