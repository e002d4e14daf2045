// Reads one HTTP/1.1 response from a byte stream (RFC 9112 framing). Pure standard C++, no
// platform calls, so it builds and runs anywhere.
//
// Feed it the bytes as they arrive, in pieces of any size, and call Finish() when the peer closes
// the connection. Interim (1xx) responses are skipped; the result is the final response. Its body
// is framed by chunked transfer coding, by Content-Length, or by the end of the stream; 204 and 304
// responses have none. Memory stays bounded: the header section may hold at most kMaxHeadBytes,
// and only the first kMaxKeptBodyBytes of the body are kept (the rest is read and dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvant::http {

class ResponseReader {
public:
    static constexpr size_t kMaxHeadBytes = 64 * 1024;      // status line, fields and blank line
    static constexpr size_t kMaxKeptBodyBytes = 64 * 1024;
    static constexpr size_t kMaxChunkLineBytes = 64 * 1024;  // a chunk-size line with extensions
    static constexpr size_t kMaxTrailerBytes = 64 * 1024;

    enum class State { Reading, Complete, Failed };

    enum class Failure {
        None,
        ClosedBeforeResponse,  // the stream ended before the first byte of a response
        MalformedStatusLine,
        MalformedHeaderField,
        HeaderTooLarge,
        BadContentLength,
        MalformedChunk,
        TrailerTooLarge,
        Truncated,  // the stream ended inside the header section or the body
    };

    ResponseReader() = default;

    // Takes the next bytes of the stream. Bytes after a complete response, or after a failure,
    // are ignored.
    void Feed(const char *data, size_t size);
    void Feed(std::string_view bytes) { Feed(bytes.data(), bytes.size()); }

    // The stream has ended. Completes a body that runs until the end; anything else unfinished
    // fails.
    void Finish();

    State GetState() const { return state_; }
    bool Complete() const { return state_ == State::Complete; }
    bool Failed() const { return state_ == State::Failed; }
    Failure GetFailure() const { return failure_; }
    static const char *FailureText(Failure failure);

    // Of the final response (meaningful once Complete):
    int Status() const { return status_; }
    // The header fields, each as "Name: value", joined by CR LF, none after the last.
    std::string HeaderText() const;
    const std::vector<std::pair<std::string, std::string>> &Fields() const { return fields_; }
    const std::string &Body() const { return body_; }  // the kept part of the body
    uint64_t BodyLength() const { return bodyLength_; }  // the whole body, kept or not

private:
    enum class Phase {
        StatusLine,
        HeaderLine,
        FixedBody,      // Content-Length bytes
        BodyUntilClose,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,   // the CR LF after a chunk's data
        Trailer,
        Done,
    };

    // Gathers bytes up to a line feed into line_; true when the line is whole (line feed eaten,
    // a CR before it dropped). Fails with `tooLong` once the line, counted into `used`, passes
    // `limit`.
    bool TakeLine(const char *&data, size_t &size, size_t &used, size_t limit, Failure tooLong);
    std::string TakeWholeLine();  // hands out line_ and leaves it empty
    void TakeBody(const char *&data, size_t &size, uint64_t &remaining);
    void KeepBody(const char *data, size_t size);

    void OnStatusLine();
    void OnHeaderLine();
    void OnHeaderEnd();
    void OnChunkSizeLine();
    void OnChunkDataEnd();
    void OnTrailerLine();

    void Fail(Failure failure);
    void Succeed();

    State state_ = State::Reading;
    Failure failure_ = Failure::None;
    Phase phase_ = Phase::StatusLine;
    bool started_ = false;  // a byte of a response has arrived
    std::string line_;
    size_t headBytes_ = 0;
    size_t chunkLineBytes_ = 0;
    size_t trailerBytes_ = 0;
    uint64_t remaining_ = 0;  // of the Content-Length body or of the current chunk

    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::string body_;
    uint64_t bodyLength_ = 0;
};

}  // namespace quorvant::http
