// The exchange over a scripted stream: how writes and reads of any size, ends of stream, failures
// and the deadline decide the outcome, with no socket and no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "http/Exchange.h"

namespace {

using quorvant::http::ByteStream;
using quorvant::http::Clock;
using quorvant::http::Exchange;
using quorvant::http::Response;
using quorvant::http::StreamStep;
using Outcome = StreamStep::Outcome;

// One scripted write or read. A step that takes longer than the time it is given runs out of
// time instead: the clock moves on by the time given, and the step gives TimedOut.
struct Step {
    enum class Kind { Take, Fail, Stall };
    Kind kind = Kind::Take;
    size_t count = 0;   // Take, for a write: the bytes taken (kAll: every byte offered)
    std::string bytes;  // Take, for a read: the bytes given (none: the end of the stream)
    int error = 0;      // Fail
    uint32_t takesMs = 0;
};

constexpr size_t kAll = static_cast<size_t>(-1);

Step Takes(size_t count, uint32_t takesMs = 0) { return {Step::Kind::Take, count, "", 0, takesMs}; }
Step Gives(std::string bytes, uint32_t takesMs = 0) { return {Step::Kind::Take, 0, std::move(bytes), 0, takesMs}; }
Step EndOfStream() { return Gives(""); }
Step Fails(int error) { return {Step::Kind::Fail, 0, "", error, 0}; }
Step Stalls() { return {Step::Kind::Stall, 0, "", 0, 0}; }

// Plays its writes and reads in order, on a clock of its own. Past the script a write takes
// every byte; a read past the script is a fault of the exchange, recorded and answered with a
// failure, so that an exchange that keeps reading still ends.
class ScriptedStream final : public ByteStream, public Clock {
public:
    ScriptedStream(std::vector<Step> writes, std::vector<Step> reads)
        : writes_(writes.begin(), writes.end()), reads_(reads.begin(), reads.end()) {}

    uint64_t NowMs() const override { return now_; }

    StreamStep WriteSome(const char *data, size_t size, uint32_t msLeft) override {
        writeTimes_.push_back(msLeft);
        Step step = Takes(kAll);
        if (!writes_.empty()) {
            step = writes_.front();
            writes_.pop_front();
        }
        const StreamStep result = Play(step, msLeft);
        if (result.outcome != Outcome::Done) return result;
        const size_t taken = std::min(step.count, size);
        written_.append(data, taken);
        return {Outcome::Done, taken, 0};
    }

    StreamStep ReadSome(char *buffer, size_t size, uint32_t msLeft) override {
        readTimes_.push_back(msLeft);
        if (reads_.empty()) {
            readPastScript_ = true;
            return {Outcome::Failed, 0, -1};
        }
        const Step step = reads_.front();
        reads_.pop_front();
        const StreamStep result = Play(step, msLeft);
        if (result.outcome != Outcome::Done) return result;
        EXPECT_LE(step.bytes.size(), size);
        step.bytes.copy(buffer, size);
        return {Outcome::Done, std::min(step.bytes.size(), size), 0};
    }

    const std::string &Written() const { return written_; }
    const std::vector<uint32_t> &WriteTimes() const { return writeTimes_; }
    const std::vector<uint32_t> &ReadTimes() const { return readTimes_; }
    size_t ReadsLeft() const { return reads_.size(); }
    bool ReadPastScript() const { return readPastScript_; }

private:
    StreamStep Play(const Step &step, uint32_t msLeft) {
        if (step.kind == Step::Kind::Fail) return {Outcome::Failed, 0, step.error};
        if (step.kind == Step::Kind::Stall || step.takesMs > msLeft) {
            now_ += msLeft;
            return {Outcome::TimedOut, 0, 0};
        }
        now_ += step.takesMs;
        return {Outcome::Done, 0, 0};
    }

    uint64_t now_ = 1000000;
    std::deque<Step> writes_;
    std::deque<Step> reads_;
    std::string written_;
    std::vector<uint32_t> writeTimes_;
    std::vector<uint32_t> readTimes_;
    bool readPastScript_ = false;
};

const std::string kRequest = "POST /collect HTTP/1.1\r\nHOST: h\r\nContent-Length: 3\r\n\r\na=1";
const std::string kPeer = "h:80";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const std::string kTimedOut = "no complete response from h:80 within 1000 ms";

struct ExchangeCase {
    const char *name;
    std::vector<Step> writes;
    std::vector<Step> reads;
    // A response: its status, header and body; none: the error text.
    int status;
    std::string header;
    std::string body;
    std::string error;
    std::string written;                // the bytes the stream took
    std::vector<uint32_t> writeTimes;   // the time left handed to each write (empty: not checked)
    std::vector<uint32_t> readTimes;    // the same for each read
    size_t readsNotMade = 0;            // scripted reads left after the outcome
};

ExchangeCase Answered(const char *name, std::vector<Step> writes, std::vector<Step> reads, int status,
                      std::string header, std::string body) {
    return {name, std::move(writes), std::move(reads), status, std::move(header), std::move(body), "",
            kRequest, {}, {}, 0};
}

ExchangeCase Unanswered(const char *name, std::vector<Step> writes, std::vector<Step> reads, std::string error,
                        std::string written = kRequest) {
    return {name, std::move(writes), std::move(reads), 0, "", "", std::move(error), std::move(written), {}, {}, 0};
}

ExchangeCase LeavingReads(ExchangeCase c, size_t readsNotMade) {
    c.readsNotMade = readsNotMade;
    return c;
}

ExchangeCase Timed(ExchangeCase c, std::vector<uint32_t> writeTimes, std::vector<uint32_t> readTimes) {
    c.writeTimes = std::move(writeTimes);
    c.readTimes = std::move(readTimes);
    return c;
}

void PrintTo(const ExchangeCase &c, std::ostream *out) { *out << c.name; }

std::vector<ExchangeCase> Cases() {
    return {
        Answered("AtOnce", {}, {Gives(kOk)}, 200, "Content-Length: 5", "hello"),
        // The rest of the request is offered after each partial write, in order.
        Answered("PartialWrites", {Takes(1), Takes(3), Takes(7)}, {Gives(kOk)}, 200, "Content-Length: 5",
                 "hello"),
        Answered("ByteByByte", std::vector<Step>(kRequest.size(), Takes(1)),
                 [] {
                     std::vector<Step> reads;
                     for (char c : kOk) reads.push_back(Gives(std::string(1, c)));
                     return reads;
                 }(),
                 200, "Content-Length: 5", "hello"),
        Answered("AnyStatus", {}, {Gives("HTTP/1.1 500 Oops\r\nX: 1\r\nContent-Length: 3\r\n\r\nbad")}, 500,
                 "X: 1\r\nContent-Length: 3", "bad"),
        // A response complete before the end of the stream needs no further read.
        Answered("CompleteBeforeTheEnd", {}, {Gives(kOk + "trailing bytes")}, 200, "Content-Length: 5", "hello"),
        Answered("EndOfStreamEndsABodyUntilClose", {},
                 {Gives("HTTP/1.1 200 OK\r\n\r\nto the"), Gives(" end"), EndOfStream()}, 200, "", "to the end"),

        Unanswered("WriteTakesNothing", {Takes(4), Takes(0)}, {},
                   "sending the request to h:80 failed (Winsock error 10054)", kRequest.substr(0, 4)),
        Unanswered("WriteFails", {Takes(4), Fails(10053)}, {},
                   "sending the request to h:80 failed (Winsock error 10053)", kRequest.substr(0, 4)),
        Unanswered("WriteStalls", {Takes(4), Stalls()}, {}, kTimedOut, kRequest.substr(0, 4)),

        Unanswered("EndOfStreamBeforeAnyByte", {}, {EndOfStream()},
                   "the connection closed before a response came (h:80)"),
        Unanswered("EndOfStreamInsideTheHeader", {}, {Gives("HTTP/1.1 200 OK\r\nContent-Le"), EndOfStream()},
                   "the connection closed before the response was complete (h:80)"),
        Unanswered("EndOfStreamInsideTheBody", {},
                   {Gives("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"), Gives("lo"), EndOfStream()},
                   "the connection closed before the response was complete (h:80)"),
        Unanswered("ReadFails", {}, {Gives("HTTP/1.1 200 OK\r\n"), Fails(10054)},
                   "the connection to h:80 broke while reading the response (Winsock error 10054)"),
        Unanswered("ReadStalls", {}, {Gives("HTTP/1.1 200 OK\r\n"), Stalls()}, kTimedOut),
        // The reader's failure ends the exchange at once: the read after it is never made.
        LeavingReads(Unanswered("ReaderFails", {}, {Gives("HTTP/1.1 2OO OK\r\n\r\n"), Gives(kOk)},
                                "malformed status line (h:80)"),
                     1),
        LeavingReads(Unanswered("ReaderFailsOnAField", {},
                                {Gives("HTTP/1.1 200 OK\r\nno colon\r\n\r\n"), Gives(kOk)},
                                "malformed header field (h:80)"),
                     1),

        // One deadline from the start of sending to the end of the response: each step gets what
        // is left of it.
        Timed(Answered("EachStepGetsTheTimeLeft", {Takes(5, 100), Takes(kAll, 50)},
                       {Gives("HTTP/1.1 200 OK\r\n", 300), Gives("Content-Length: 5\r\n\r\nhello", 549)}, 200,
                       "Content-Length: 5", "hello"),
              {1000, 900}, {850, 550}),
        Timed(Unanswered("DeadlinePassesMidResponse", {Takes(kAll, 100)},
                         {Gives("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhe", 300), Gives("l", 500),
                          Gives("lo", 101)},
                         kTimedOut),
              {1000}, {900, 600, 100}),
        // A step that needs no wait still completes once the time is used up.
        Timed(Answered("StepWithoutWaitAtTheDeadline", {},
                       {Gives("HTTP/1.1 200 OK\r\n", 1000), Gives("Content-Length: 5\r\n\r\nhello", 0)}, 200,
                       "Content-Length: 5", "hello"),
              {1000}, {1000, 0}),
    };
}

class HttpExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(HttpExchange, Script) {
    const ExchangeCase &c = GetParam();
    ScriptedStream stream(c.writes, c.reads);
    std::string error = "left from before";
    std::unique_ptr<Response> response = Exchange(stream, stream, kRequest, 1000, kPeer, error);

    EXPECT_EQ(stream.Written(), c.written);
    if (c.error.empty()) {
        ASSERT_NE(response, nullptr) << error;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->header, c.header);
        EXPECT_EQ(response->body, c.body);
    } else {
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(error, c.error);
    }
    // Every scripted read is made, and none after the outcome is decided.
    EXPECT_EQ(stream.ReadsLeft(), c.readsNotMade);
    EXPECT_FALSE(stream.ReadPastScript());
    if (!c.writeTimes.empty()) {
        EXPECT_EQ(stream.WriteTimes(), c.writeTimes);
    }
    if (!c.readTimes.empty()) {
        EXPECT_EQ(stream.ReadTimes(), c.readTimes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpExchange, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ExchangeCase> &info) { return info.param.name; });

}  // namespace
