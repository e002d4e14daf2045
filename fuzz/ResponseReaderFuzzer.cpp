// Feeds one response stream to two readers, in pieces and whole, and checks that they agree and that
// the outcome keeps the reader's promises.
//
// Input layout:
//   byte 0        control: bits 0-2 give the number of piece-size bytes minus one; bit 3 turns on
//                 run expansion
//   next n bytes  piece sizes, used in turn: 0 feeds an empty piece, 1..191 that many bytes,
//                 192..255 that many KiB less 191 (1 KiB to 64 KiB)
//   the rest      the stream; with run expansion, FE c v stands for (c + 1) * 512 bytes of v, so
//                 that short inputs reach the 64 KiB limits
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/ResponseReader.h"

namespace {

using quorvant::http::ResponseReader;

constexpr size_t kMaxStreamBytes = 256 * 1024;  // room past every 64 KiB limit
constexpr uint8_t kRunMark = 0xFE;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Expand(const uint8_t *data, size_t size) {
    std::string stream;
    for (size_t i = 0; i < size && stream.size() < kMaxStreamBytes; ++i) {
        if (data[i] == kRunMark && i + 2 < size) {
            const size_t count = (static_cast<size_t>(data[i + 1]) + 1) * 512;
            stream.append(std::min(count, kMaxStreamBytes - stream.size()), static_cast<char>(data[i + 2]));
            i += 2;
        } else {
            stream.push_back(static_cast<char>(data[i]));
        }
    }
    return stream;
}

size_t PieceSize(uint8_t code) { return code < 192 ? code : (static_cast<size_t>(code) - 191) * 1024; }

struct Outcome {
    ResponseReader::State state;
    ResponseReader::Failure failure;
    int status;
    std::string header;
    std::string body;
    uint64_t bodyLength;

    bool operator==(const Outcome &other) const {
        return state == other.state && failure == other.failure && status == other.status &&
               header == other.header && body == other.body && bodyLength == other.bodyLength;
    }
};

Outcome OutcomeOf(const ResponseReader &reader) {
    return {reader.GetState(), reader.GetFailure(), reader.Status(), reader.HeaderText(), reader.Body(),
            reader.BodyLength()};
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What holds for every finished reader, whatever the input.
void CheckFinished(const ResponseReader &reader) {
    Require(reader.GetState() != ResponseReader::State::Reading);
    Require(reader.Failed() == (reader.GetFailure() != ResponseReader::Failure::None));
    Require(ResponseReader::FailureText(reader.GetFailure()) != nullptr);

    // The kept body is the first kMaxKeptBodyBytes of the body.
    Require(reader.Body().size() <= ResponseReader::kMaxKeptBodyBytes);
    Require(reader.Body().size() ==
            std::min<uint64_t>(reader.BodyLength(), ResponseReader::kMaxKeptBodyBytes));

    // "Name: value" joined by CR LF, with no other CR or LF anywhere.
    std::string joined;
    for (const auto &field : reader.Fields()) {
        Require(!HasLineBreak(field.first) && !HasLineBreak(field.second));
        if (!joined.empty()) joined += "\r\n";
        joined += field.first + ": " + field.second;
    }
    const std::string header = reader.HeaderText();
    Require(header == joined);

    if (reader.Complete()) {
        // Interim responses are skipped: a complete one is final.
        Require(reader.Status() >= 200 && reader.Status() <= 599);
        if (reader.Status() == 204 || reader.Status() == 304) Require(reader.BodyLength() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const size_t patternLength = std::min<size_t>((control & 7u) + 1, size - 1);
    const uint8_t *pattern = data + 1;
    const uint8_t *rest = pattern + patternLength;
    const size_t restSize = size - 1 - patternLength;
    const std::string stream = (control & 8u) ? Expand(rest, restSize)
                                              : std::string(reinterpret_cast<const char *>(rest), restSize);

    ResponseReader pieced;
    size_t at = 0;
    size_t turn = 0;
    size_t emptyInARow = 0;
    while (at < stream.size()) {
        size_t piece = patternLength ? PieceSize(pattern[turn++ % patternLength]) : stream.size();
        // A pattern of nothing but empty pieces still moves on.
        if (piece == 0 && ++emptyInARow > patternLength) piece = 1;
        if (piece != 0) emptyInARow = 0;
        piece = std::min(piece, stream.size() - at);
        pieced.Feed(stream.data() + at, piece);
        at += piece;
    }

    ResponseReader whole;
    whole.Feed(stream);

    // How the bytes are cut into pieces changes nothing, not even whether the response was
    // decided before the stream ends.
    Require(pieced.GetState() == whole.GetState());
    pieced.Finish();
    whole.Finish();
    const Outcome outcome = OutcomeOf(whole);
    Require(OutcomeOf(pieced) == outcome);
    CheckFinished(whole);

    // Once finished, further bytes and another Finish are ignored.
    whole.Feed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    whole.Feed(stream);
    whole.Finish();
    Require(OutcomeOf(whole) == outcome);
    return 0;
}
