// Response framing, fed as one piece and byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "http/ResponseReader.h"

namespace {

using quorvant::http::ResponseReader;
using Failure = ResponseReader::Failure;
using namespace std::string_literals;

// One response and what the reader must make of it. bodyLength is separate from body because the
// reader counts the whole body but keeps just its beginning. For a failing case, status, header,
// body and bodyLength are not compared.
struct FramingCase {
    std::string name;
    std::string input;
    bool complete;
    Failure failure;
    int status;
    std::string header;
    std::string body;
    uint64_t bodyLength;
    bool decidedBeforeClose;  // complete or failed before the stream ends
};

// Builds a case that must complete. The header argument is the expected HeaderText: the fields
// joined by CR LF, without the status line and without a line break at the end.
FramingCase Ok(std::string name, std::string input, int status, std::string header, std::string body,
               bool beforeClose) {
    // Taken before body is moved from. The braces below initialise in order, so a size read there
    // would come after the move.
    const uint64_t length = body.size();
    return {std::move(name), std::move(input), true, Failure::None, status, std::move(header),
            std::move(body), length, beforeClose};
}

// Builds a case that must fail. The zeros and empty strings just fill the members that
// ExpectOutcome skips for a failure.
FramingCase Fails(std::string name, std::string input, Failure failure, bool beforeClose) {
    return {std::move(name), std::move(input), false, failure, 0, "", "", 0, beforeClose};
}

// Gives the letters a to z over and over by position, so Pattern(n) is a prefix of any longer
// Pattern. That lets a cut body be compared with a shorter Pattern, and a lost or doubled byte
// shifts all that follows.
std::string Pattern(size_t length) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    return bytes;
}

// Encodes body in chunks of piece bytes, the last one shorter if the division leaves a rest, and
// ends with the zero chunk and an empty trailer. piece must not be 0, or the loop would not
// advance. A body of 120000 with pieces of 30000 gives four chunks, each headed "7530". An empty
// body gives the zero chunk alone.
std::string Chunked(const std::string &body, size_t piece) {
    std::string coded;
    char size[32];
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string chunk = body.substr(at, piece);
        snprintf(size, sizeof(size), "%zx", chunk.size());
        // The s suffix makes the first sum a std::string; a char array and a plain literal cannot
        // be added.
        coded += size + "\r\n"s + chunk + "\r\n";
    }
    return coded + "0\r\n\r\n";
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";

// Builds the table that both framing tests run through. Case names become test names, so a new
// case needs a name not used yet, made of letters, digits and underscores.
std::vector<FramingCase> Cases() {
    // A final chunked coding wins over Content-Length: "abcd" is read whole although the field
    // says 3. Another transfer coding also sets Content-Length aside and reads until the close.
    // Chunk sizes are hexadecimal in either case with leading zeros allowed, so "a" and "00F" give
    // 10 + 15 bytes. Repeated lengths are accepted if they agree. Status 204 and 304 end at the
    // blank line whatever length they state. The bodies that run until the close have false as
    // last argument, since the bytes alone cannot end them.
    std::vector<FramingCase> cases = {
        Ok("ContentLength", kOk + "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 200,
           "Content-Type: text/plain\r\nContent-Length: 5", "hello", true),
        Ok("BytesAfterContentLengthIgnored", kOk + "Content-Length: 2\r\n\r\nokEXTRA", 200,
           "Content-Length: 2", "ok", true),
        Ok("ZeroContentLength", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404,
           "Content-Length: 0", "", true),
        Ok("AgreeingContentLengths", kOk + "Content-Length: 2, 2\r\ncontent-length: 2\r\n\r\nok", 200,
           "Content-Length: 2, 2\r\ncontent-length: 2", "ok", true),
        Ok("ChunkedWithExtensionsAndTrailer",
           kOk + "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n6 ; a=\"b;c\"\r\n world\r\n"
                 "0;last\r\nExpires: never\r\nX-Sum: 1\r\n\r\n",
           200, "Transfer-Encoding: chunked", "hello world", true),
        Ok("ChunkedHexSizes",
           kOk + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n00F\r\nabcdefghijklmno\r\n0\r\n\r\n",
           200, "Transfer-Encoding: chunked", "0123456789abcdefghijklmno", true),
        Ok("ChunkedOverridesContentLength",
           kOk + "Content-Length: 3\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 200,
           "Content-Length: 3\r\nTransfer-Encoding: gzip, CHUNKED", "abcd", true),
        Ok("UntilClose", "HTTP/1.1 500 Internal Server Error\r\nServer: test\r\n\r\nto the end", 500,
           "Server: test", "to the end", false),
        Ok("Http10UntilClose", "HTTP/1.0 200 OK\r\n\r\nold", 200, "", "old", false),
        Ok("OtherTransferCodingUntilClose", kOk + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nraw",
           200, "Transfer-Encoding: gzip\r\nContent-Length: 2", "raw", false),
        Ok("InterimResponsesSkipped",
           "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + kOk +
               "Content-Length: 2\r\n\r\nok",
           200, "Content-Length: 2", "ok", true),
        Ok("NoContentHasNoBody", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", 204,
           "Content-Length: 5", "", true),
        Ok("NotModifiedHasNoBody", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello", 304,
           "Content-Length: 5", "", true),
        Ok("BareLineFeeds", "HTTP/1.1 200 OK\nX: 1\nContent-Length: 2\n\nok", 200,
           "X: 1\r\nContent-Length: 2", "ok", true),
        Ok("NoReasonPhrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", 200, "Content-Length: 0", "",
           true),
        Ok("FieldValuesTrimmedAndFolded",
           kOk + "X-A: \t v  \r\nX-B: one\r\n \t two\r\nX-C:\r\nContent-Length: 0\r\n\r\n", 200,
           "X-A: v\r\nX-B: one two\r\nX-C: \r\nContent-Length: 0", "", true),
        Ok("NulAndCrInValueBecomeBlanks", kOk + "X: a\0b\rc\r\nContent-Length: 0\r\n\r\n"s, 200,
           "X: a b c\r\nContent-Length: 0", "", true),
    };

    // More body than the reader keeps. It must still read all 100000 bytes to complete, and Body()
    // holds the first kMaxKeptBodyBytes of them.
    FramingCase big = Ok("BodyOver64KiBKeptTo64KiB",
                         kOk + "Content-Length: 100000\r\n\r\n" + Pattern(100000), 200,
                         "Content-Length: 100000", Pattern(ResponseReader::kMaxKeptBodyBytes), true);
    // Ok took the length from the kept part, so the true length is set afterwards.
    big.bodyLength = 100000;
    cases.push_back(big);
    // The same limit across chunk borders: the kept part must join on without a gap, and the
    // length must add up over four chunks of 30000.
    FramingCase bigChunked = Ok("ChunkedBodyOver64KiBKeptTo64KiB",
                                kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(Pattern(120000), 30000),
                                200, "Transfer-Encoding: chunked",
                                Pattern(ResponseReader::kMaxKeptBodyBytes), true);
    bigChunked.bodyLength = 120000;
    cases.push_back(bigChunked);

    // The header section may hold 64 KiB, the status line and the blank line included.
    const std::string head = kOk + "X: ";
    // Holds the line break that ends field X, the last field and the blank line, so these bytes
    // count towards the limit too.
    const std::string tail = "\r\nContent-Length: 0\r\n\r\n";
    // Makes head, fill and tail together exactly kMaxHeadBytes long. head is 20 bytes and tail 23,
    // so the value of X gets the limit less 43.
    const size_t fill = ResponseReader::kMaxHeadBytes - head.size() - tail.size();
    cases.push_back(Ok("HeaderSectionOfExactly64KiB", head + std::string(fill, 'v') + tail, 200,
                       "X: " + std::string(fill, 'v') + "\r\nContent-Length: 0", "", true));
    // One byte more than the case above must fail, although the section is complete with its blank
    // line. The two cases together pin the limit to the byte.
    cases.push_back(Fails("HeaderSectionOver64KiB", head + std::string(fill + 1, 'v') + tail,
                          Failure::HeaderTooLarge, true));
    // No line break ever comes, so the limit has to apply to an unfinished line as well; otherwise
    // the reader would gather bytes until the close.
    cases.push_back(Fails("EndlessHeaderField", head + std::string(70000, 'v'), Failure::HeaderTooLarge, true));
    // The start is a valid status line, so here the size is what fails. The line of X below is
    // refused for its content.
    cases.push_back(Fails("EndlessStatusLine", "HTTP/1.1 200 " + std::string(70000, 'x'),
                          Failure::HeaderTooLarge, true));
    // Fed whole, this once failed on its size instead of on its first byte.
    cases.push_back(Fails("EndlessNonHttpLine", std::string(70000, 'X'), Failure::MalformedStatusLine, true));

    // The truncated cases have false as last argument because the reader can tell a cut from a
    // pause at Finish and not before. ClosedBeforeResponse is for a stream without any byte; after
    // part of a status line, or after an interim response alone, the failure is Truncated. The
    // malformed cases fail while bytes still come in, "SSH-2.0-OpenSSH" even without a line end.
    // The overflowing chunk size is 2^64, the first value that 64 bits cannot hold. A blank after
    // a chunk size is allowed before a semicolon, as in "6 ;", but not before other text, as in "5
    // x".
    const std::vector<FramingCase> failing = {
        Fails("ClosedWithoutResponse", "", Failure::ClosedBeforeResponse, false),
        Fails("TruncatedStatusLine", "HTTP/1.1 20", Failure::Truncated, false),
        Fails("TruncatedHeader", kOk + "Content-Le", Failure::Truncated, false),
        Fails("TruncatedAfterInterim", "HTTP/1.1 100 Continue\r\n\r\n", Failure::Truncated, false),
        Fails("TruncatedContentLength", kOk + "Content-Length: 10\r\n\r\nhello", Failure::Truncated, false),
        Fails("TruncatedBeforeLastChunk", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
              Failure::Truncated, false),
        Fails("TruncatedInsideChunk", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", Failure::Truncated,
              false),
        Fails("TruncatedInTrailer", kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n", Failure::Truncated,
              false),
        Fails("StatusNotDigits", "HTTP/1.1 2OO OK\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("StatusTooLow", "HTTP/1.1 099 Low\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("StatusTooHigh", "HTTP/1.1 600 High\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("StatusFourDigits", "HTTP/1.1 2000 OK\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("TwoBlanksBeforeStatus", "HTTP/1.1  200 OK\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("WrongProtocol", "HTP/1.1 200 OK\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("OtherMajorVersion", "HTTP/2.0 200 OK\r\n\r\n", Failure::MalformedStatusLine, true),
        Fails("EmptyLineBeforeStatus", "\r\n" + kOk + "\r\n", Failure::MalformedStatusLine, true),
        Fails("NotHttpAtAll", "SSH-2.0-OpenSSH", Failure::MalformedStatusLine, true),
        Fails("BlankBeforeColon", kOk + "Content-Length : 0\r\n\r\n", Failure::MalformedHeaderField, true),
        Fails("FieldWithoutColon", kOk + "no colon here\r\n\r\n", Failure::MalformedHeaderField, true),
        Fails("FoldWithoutField", kOk + " folded\r\n\r\n", Failure::MalformedHeaderField, true),
        Fails("ContentLengthNotANumber", kOk + "Content-Length: abc\r\n\r\n", Failure::BadContentLength, true),
        Fails("ContentLengthNegative", kOk + "Content-Length: -1\r\n\r\n", Failure::BadContentLength, true),
        Fails("ContentLengthEmpty", kOk + "Content-Length: \r\n\r\n", Failure::BadContentLength, true),
        Fails("ContentLengthOverflow", kOk + "Content-Length: 99999999999999999999999\r\n\r\n",
              Failure::BadContentLength, true),
        Fails("ContentLengthsDisagreeInOneField", kOk + "Content-Length: 5, 6\r\n\r\nhello!",
              Failure::BadContentLength, true),
        Fails("ContentLengthsDisagreeInTwoFields", kOk + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
              Failure::BadContentLength, true),
        Fails("ChunkSizeNotHex", kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Failure::MalformedChunk, true),
        Fails("ChunkSizeMissing", kOk + "Transfer-Encoding: chunked\r\n\r\n\r\n", Failure::MalformedChunk, true),
        Fails("ChunkSizeFollowedByJunk", kOk + "Transfer-Encoding: chunked\r\n\r\n5 x\r\nhello\r\n0\r\n\r\n",
              Failure::MalformedChunk, true),
        Fails("ChunkSizeOverflow", kOk + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
              Failure::MalformedChunk, true),
        Fails("ChunkDataNotEndedByCrLf", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloX\r\n0\r\n\r\n",
              Failure::MalformedChunk, true),
        Fails("EndlessChunkSizeLine", kOk + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(70000, 'e'),
              Failure::MalformedChunk, true),
        Fails("MalformedTrailer", kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\nnot a field\r\n\r\n",
              Failure::MalformedChunk, true),
        Fails("EndlessTrailer",
              kOk + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + std::string(7000, 'T') + ": " +
                  std::string(70000, 'v'),
              Failure::TrailerTooLarge, true),
    };
    cases.insert(cases.end(), failing.begin(), failing.end());
    return cases;
}

// Must be called after Finish, when the reader is either complete or failed. The function returns
// void because the ASSERT macros need that. They leave just this function, so callers make it
// their last step.
void ExpectOutcome(const ResponseReader &reader, const FramingCase &expected) {
    if (expected.complete) {
        ASSERT_TRUE(reader.Complete()) << ResponseReader::FailureText(reader.GetFailure());
        EXPECT_EQ(reader.Status(), expected.status);
        EXPECT_EQ(reader.HeaderText(), expected.header);
        EXPECT_EQ(reader.Body(), expected.body);
        // Counts the bytes beyond the kept part as well, so it may be larger than the size of
        // Body().
        EXPECT_EQ(reader.BodyLength(), expected.bodyLength);
    } else {
        ASSERT_TRUE(reader.Failed());
        // The kind of failure matters and not just that there was one: an overlong line of valid
        // form and a malformed line must stay distinguishable.
        EXPECT_EQ(reader.GetFailure(), expected.failure)
            << ResponseReader::FailureText(reader.GetFailure());
    }
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FramingCase &c, std::ostream *out) { *out << c.name; }

class ResponseFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(ResponseFraming, FedWhole) {
    const FramingCase &expected = GetParam();
    ResponseReader reader;
    reader.Feed(expected.input);
    // Asked before Finish, so it shows whether the bytes alone settled the outcome. A body with
    // Content-Length is settled here, while one that runs until the close is still Reading.
    EXPECT_EQ(reader.GetState() != ResponseReader::State::Reading, expected.decidedBeforeClose);
    // Finish reports the end of the stream. It completes a body that runs until the close, turns
    // an unfinished response into a failure and must leave a settled outcome as it is.
    reader.Finish();
    ExpectOutcome(reader, expected);
}

TEST_P(ResponseFraming, FedByteByByte) {
    const FramingCase &expected = GetParam();
    ResponseReader reader;
    // Puts a call border between any two bytes, inside CR LF pairs, chunk sizes and field names
    // too, so the reader has to carry its state across calls. The loop does not stop once the
    // outcome is settled: the "EXTRA" after a complete body, or the rest after an error, must
    // change nothing. The pointer refers to the loop's own copy, so the reader must not hold on to
    // it after the call.
    for (char byte : expected.input) reader.Feed(&byte, 1);
    // The same expectation as when fed whole: how the stream is cut into pieces must not change
    // when the outcome is settled.
    EXPECT_EQ(reader.GetState() != ResponseReader::State::Reading, expected.decidedBeforeClose);
    reader.Finish();
    ExpectOutcome(reader, expected);
}

// Runs both tests above once for each case that Cases() returns.
INSTANTIATE_TEST_SUITE_P(Cases, ResponseFraming, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FramingCase> &info) { return info.param.name; });

}  // namespace
