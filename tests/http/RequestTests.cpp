// The request form and the exact bytes it puts on the wire.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http/HttpRequest.h"

namespace {

using quorvant::http::Request;

// The form as both reports fill it, up to the parameters.
void FillAsSender(Request &request) {
    // UsePost comes first because it sets a Content-Type of its own. The SetContentType call at
    // the end replaces it, and a replaced field moves behind the others, so Content-Type follows
    // Accept in kSenderHead.
    request.UsePost();
    request.SetPath("/collect");
    request.AddHeader("HOST", "h");
    request.AddHeader("Accept", "*/*");
    request.SetContentType("text/html");
}

// Stops after the Content-Type line without the blank line, so that a case appends its own
// Content-Length, the blank line and the body.
const std::string kSenderHead =
    "POST /collect HTTP/1.1\r\nHOST: h\r\nAccept: */*\r\nContent-Type: text/html\r\n";

// One row of the table: fill is applied to a newly made Request, and text is the whole expected
// request, compared byte for byte.
struct TextCase {
    const char *name;
    std::function<void(Request &)> fill;
    std::string text;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TextCase &c, std::ostream *out) { *out << c.name; }

class RequestText : public testing::TestWithParam<TextCase> {};

TEST_P(RequestText, IsExactlyAsSet) {
    Request request;
    GetParam().fill(request);
    EXPECT_EQ(request.GenerateRequestText(), GetParam().text);
}

// The last argument turns the case name into the test name, so names must be unique and hold
// nothing but letters, digits and underscores. The suite is registered with the prefix "Cases/",
// which keeps it apart from the plain RequestText tests below.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestText,
    testing::Values(
        TextCase{"SenderForm",
                 [](Request &r) {
                     FillAsSender(r);
                     r.AddParam("a", "1");
                     // An empty value still gets its equals sign: "a=1&b=" is 6 bytes.
                     r.AddParam("b", "");
                 },
                 kSenderHead + "Content-Length: 6\r\n\r\na=1&b="},
        TextCase{"NothingEscaped",
                 [](Request &r) {
                     FillAsSender(r);
                     // Ampersand, equals sign, blank, percent and plus go out raw. "q=x&y=z 50% +"
                     // is 13 bytes and "&n=1" adds 4, hence 17.
                     r.AddParam("q", "x&y=z 50% +");
                     r.AddParam("n", "1");
                 },
                 kSenderHead + "Content-Length: 17\r\n\r\nq=x&y=z 50% +&n=1"},
        TextCase{"LineFeedsBecomeCrLfAndCrsAreDropped",
                 [](Request &r) {
                     FillAsSender(r);
                     // CRs are dropped and each LF becomes CR LF, so "\n" grows by one byte,
                     // "\r\n" comes out unchanged and the lone CR before "four" vanishes. Names
                     // are treated like values. The length of 27 is counted after this conversion.
                     r.AddParam("v", "one\ntwo\r\nthree\rfour");
                     r.AddParam("k\n", "x");
                 },
                 kSenderHead + "Content-Length: 27\r\n\r\nv=one\r\ntwo\r\nthreefour&k\r\n=x"},
        TextCase{"DuplicatesKeptInOrderAdded",
                 [](Request &r) {
                     FillAsSender(r);
                     r.AddParam("a", "1");
                     r.AddParam("b", "2");
                     // Parameters are a list and not a map: the second "a" neither replaces the
                     // first nor joins it. Header fields behave the other way.
                     r.AddParam("a", "3");
                 },
                 kSenderHead + "Content-Length: 11\r\n\r\na=1&b=2&a=3"},
        TextCase{"NoParameters",
                 [](Request &r) { FillAsSender(r); },
                 kSenderHead + "Content-Length: 0\r\n\r\n"},
        TextCase{"EmptyNameAndValue",
                 [](Request &r) {
                     FillAsSender(r);
                     // A pair of two empty strings is still written, as a single "=", which makes
                     // the body 1 byte long.
                     r.AddParam("", "");
                 },
                 kSenderHead + "Content-Length: 1\r\n\r\n="},
        TextCase{"PostSetsFormContentType",
                 [](Request &r) {
                     // Nothing replaces the Content-Type that UsePost sets here, so it keeps its
                     // place ahead of the later HOST.
                     r.UsePost();
                     r.AddHeader("HOST", "h");
                 },
                 "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHOST: h\r\n"
                 "Content-Length: 0\r\n\r\n"},
        TextCase{"SetFieldReplacesEveryCaseAndMovesToEnd",
                 [](Request &r) {
                     r.AddHeader("Accept", "a");
                     r.AddHeader("X", "1");
                     r.AddHeader("ACCEPT", "b");
                     // Names match without regard to case. The third spelling removes the earlier
                     // value, goes to the end behind X and is written as given in this last call.
                     r.AddHeader("accept", "c");
                 },
                 "GET / HTTP/1.1\r\nX: 1\r\naccept: c\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"BlankValueRemovesTheField",
                 [](Request &r) {
                     r.UsePost();
                     r.AddHeader("X", "1");
                     r.AddHeader("Y", "2");
                     // The value is trimmed first, so blanks and tabs alone count as empty and
                     // remove the field, here X under its lower-case name.
                     r.AddHeader("x", " \t ");
                     // An empty type removes the field that UsePost set; no default comes back.
                     r.SetContentType("");
                 },
                 "POST / HTTP/1.1\r\nY: 2\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"ValueTrimmedOfBlanks",
                 [](Request &r) { r.AddHeader("X", "  v w \t"); },
                 "GET / HTTP/1.1\r\nX: v w\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"LineBreaksCannotSplitAFieldOrTheStartLine",
                 [](Request &r) {
                     // CR and LF are removed from path, field name and field value. "Injected: 1"
                     // therefore stays part of the value of X and does not become a line of its
                     // own.
                     r.SetPath("/a\r\nb");
                     r.AddHeader("X\r\n", "a\r\nInjected: 1");
                 },
                 "GET /ab HTTP/1.1\r\nX: aInjected: 1\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"ContentLengthIsAlwaysTheBodys",
                 [](Request &r) {
                     // The length set by hand is discarded for the size of "a=b", 3. The body is
                     // sent although the method is GET.
                     r.AddHeader("Content-Length", "99");
                     r.AddParam("a", "b");
                 },
                 "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\na=b"},
        TextCase{"PathWithQueryAsSet",
                 [](Request &r) { r.SetPath("/?psh=0a1b2c"); },
                 "GET /?psh=0a1b2c HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"PathGetsLeadingSlash",
                 [](Request &r) { r.SetPath("collect"); },
                 "GET /collect HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"EmptyPathIsSlash",
                 [](Request &r) {
                     r.SetPath("/x");
                     // An empty path resets to "/" and does not keep the "/x" set before.
                     r.SetPath("");
                 },
                 "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        TextCase{"ParametersNeverGoIntoThePath",
                 [](Request &r) {
                     r.UsePost();
                     r.SetContentType("text/html");
                     r.AddParam("a", "1");
                 },
                 "POST / HTTP/1.1\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\na=1"}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(RequestText, NonAsciiGoesOutAsUtf8) {
    // The bytes below have the expected meaning in code page 1252 alone; 0x80 is the euro sign
    // there.
    if (GetACP() != 1252) GTEST_SKIP() << "expects code page 1252, the process has " << GetACP();
    Request request;
    FillAsSender(request);
    request.AddParam("n\xE9", "caf\xE9 \x80");  // "né" = "café €" in code page 1252
    // Content-Length counts the converted bytes. The 9 narrow bytes become 13, since both 0xE9
    // grow to two bytes and 0x80 grows to three.
    EXPECT_EQ(request.GenerateRequestText(),
              kSenderHead + "Content-Length: 13\r\n\r\nn\xC3\xA9=caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(RequestText, HostFieldAddedOnlyWhenNoneIsHeld) {
    Request bare;
    bare.UsePost();
    bare.SetPath("/collect");
    // The added Host goes in front of the fields already held, even of the Content-Type set
    // earlier by UsePost.
    EXPECT_EQ(bare.WireText("127.0.0.2"),
              "POST /collect HTTP/1.1\r\nHost: 127.0.0.2\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n");

    for (const std::string name : {"HOST", "host", "Host"}) {
        Request held;
        FillAsSender(held);
        // Replaces the HOST from FillAsSender, which moves the field behind Content-Type in the
        // spelling of this round. WireText must recognise all three spellings and add no second
        // Host with the address.
        held.AddHeader(name, "h");
        held.AddParam("a", "1");
        EXPECT_EQ(held.WireText("127.0.0.2"),
                  "POST /collect HTTP/1.1\r\nAccept: */*\r\nContent-Type: text/html\r\n" + name +
                      ": h\r\nContent-Length: 3\r\n\r\na=1")
            << name;
    }
}

}  // namespace
