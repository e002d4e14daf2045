/*
 * Turns a stream of HTTP/1.x response bytes into a status, header fields and a bounded body. Feed
 * loops over its input and, depending on phase_, gathers a line into line_ or takes body bytes; a
 * finished line goes to its handler, which checks it, stores what is kept and picks the next
 * phase. The end of the header section decides the framing: no body, a fixed length, chunks, or
 * bytes until Finish. line_, remaining_ and the byte counters carry progress from one call to the
 * next, so input may be split at any point. Fail and Succeed leave the Reading state, after which
 * more input has no effect.
 */
#include "http/ResponseReader.h"

#include <algorithm>
#include <cstring>

namespace quorvant::http {
namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only, whatever the locale; bytes above 127 stay as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// tchar of RFC 9110: the characters of a field name.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
    // strchr also finds the NUL that ends its list, so a NUL byte needs its own test to be
    // refused.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A field value may not carry CR or NUL: each becomes a blank.
std::string CleanValue(std::string_view value) {
    std::string clean(value);
    std::replace(clean.begin(), clean.end(), '\r', ' ');
    std::replace(clean.begin(), clean.end(), '\0', ' ');
    return clean;
}

// "name: value" with a token name directly before the colon.
bool SplitField(std::string_view line, std::string_view &name, std::string_view &value) {
    // The first colon splits, so a value may hold more of them: "A: b:c" gives "A" and "b:c". A
    // blank before the colon fails the token test below. Both results are views into line, which
    // has to outlive them.
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    value = TrimBlanks(line.substr(colon + 1));
    return true;
}

// The comma-separated elements of every field of this name, trimmed, empty ones left out.
std::vector<std::string_view> ListElements(
    const std::vector<std::pair<std::string, std::string>> &fields, std::string_view name) {
    // The views point into the strings of fields and hold only while those stay unchanged. Order
    // is kept across repeated fields: "gzip" in one and ", chunked" in the next give gzip, then
    // chunked.
    std::vector<std::string_view> elements;
    for (const auto &field : fields) {
        if (!EqualsNoCase(field.first, name)) continue;
        std::string_view rest = field.second;
        for (;;) {
            const size_t comma = rest.find(',');
            std::string_view element = TrimBlanks(rest.substr(0, comma));
            if (!element.empty()) elements.push_back(element);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return elements;
}

// Signs, blanks and an empty text are refused, as is overflow; value may hold a partial number
// after a failure.
bool ParseDecimal(std::string_view text, uint64_t &value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot wrap. 18446744073709551615 passes,
        // because its last step compares 1844674407370955161 with an equal limit; with a final 6
        // the limit is one lower and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char *ResponseReader::FailureText(Failure failure) {
    switch (failure) {
    case Failure::None: return "no failure";
    case Failure::ClosedBeforeResponse: return "the connection closed before a response came";
    case Failure::MalformedStatusLine: return "malformed status line";
    case Failure::MalformedHeaderField: return "malformed header field";
    case Failure::HeaderTooLarge: return "response header section too large";
    case Failure::BadContentLength: return "invalid Content-Length";
    case Failure::MalformedChunk: return "malformed chunked body";
    case Failure::TrailerTooLarge: return "chunked trailer section too large";
    case Failure::Truncated: return "the connection closed before the response was complete";
    }
    return "unknown failure";
}

std::string ResponseReader::HeaderText() const {
    std::string text;
    for (const auto &field : fields_) {
        if (!text.empty()) text += "\r\n";
        text += field.first;
        text += ": ";
        text += field.second;
    }
    return text;
}

void ResponseReader::Feed(const char *data, size_t size) {
    // An empty piece returns before started_ is set, so a close right after it still counts as
    // ClosedBeforeResponse.
    if (size == 0 || state_ != State::Reading) return;
    started_ = true;
    // The helpers advance data and shrink size through references, and a new phase takes effect on
    // the next pass, so one call may run through several phases. Once a handler ends the message
    // the loop stops and the rest of the input is dropped.
    while (size > 0 && state_ == State::Reading) {
        switch (phase_) {
        case Phase::StatusLine: {
            // Anything that does not begin like a status line fails at once, not at its end nor at
            // the size limit, however the bytes arrive. line_ holds the raw bytes of the line so far.
            if (line_.size() < kVersionPrefix.size()) {
                // Compares just the part of the prefix that this piece adds. With "HT" in line_
                // and "TPS" arriving, have is 2 and next is 3, and "TPS" differs from "TP/".
                const size_t have = line_.size();
                const size_t next = std::min(kVersionPrefix.size() - have, size);
                if (std::string_view(data, next) != kVersionPrefix.substr(have, next)) {
                    Fail(Failure::MalformedStatusLine);
                    break;
                }
            }
            if (TakeLine(data, size, headBytes_, kMaxHeadBytes, Failure::HeaderTooLarge)) OnStatusLine();
            break;
        }
        case Phase::HeaderLine:
            if (TakeLine(data, size, headBytes_, kMaxHeadBytes, Failure::HeaderTooLarge))
                OnHeaderLine();
            break;
        case Phase::FixedBody:
            TakeBody(data, size, remaining_);
            if (remaining_ == 0) Succeed();
            break;
        case Phase::BodyUntilClose:
            // No length is known here, so only Finish can complete the message.
            KeepBody(data, size);
            bodyLength_ += size;
            data += size;
            size = 0;
            break;
        case Phase::ChunkSize:
            if (TakeLine(data, size, chunkLineBytes_, kMaxChunkLineBytes, Failure::MalformedChunk))
                OnChunkSizeLine();
            break;
        case Phase::ChunkData:
            TakeBody(data, size, remaining_);
            if (remaining_ == 0) {
                phase_ = Phase::ChunkDataEnd;
                // The line end needs a fresh count: a size line of "5", CR and LF has already used
                // 3, which is over the limit of 2 applied next.
                chunkLineBytes_ = 0;
            }
            break;
        case Phase::ChunkDataEnd:
            // Only CR LF (or a bare LF) may follow a chunk's data.
            if (TakeLine(data, size, chunkLineBytes_, 2, Failure::MalformedChunk)) OnChunkDataEnd();
            break;
        case Phase::Trailer:
            if (TakeLine(data, size, trailerBytes_, kMaxTrailerBytes, Failure::TrailerTooLarge))
                OnTrailerLine();
            break;
        case Phase::Done:
            return;
        }
    }
}

void ResponseReader::Finish() {
    if (state_ != State::Reading) return;
    if (phase_ == Phase::BodyUntilClose) {
        Succeed();
    } else if (!started_) {
        Fail(Failure::ClosedBeforeResponse);
    } else {
        // An interim response does not clear started_, so a close while the final one is awaited
        // is reported here too.
        Fail(Failure::Truncated);
    }
}

bool ResponseReader::TakeLine(const char *&data, size_t &size, size_t &used, size_t limit,
                              Failure tooLong) {
    const void *found = std::memchr(data, '\n', size);
    const size_t length = found ? static_cast<size_t>(static_cast<const char *>(found) - data) : size;
    const size_t taken = found ? length + 1 : length;
    // The line feed counts toward the limit. Clamping used keeps the subtraction from wrapping,
    // and the check comes before the append, so line_ cannot outgrow the limit.
    if (taken > limit - std::min(used, limit)) {
        Fail(tooLong);
        return false;
    }
    used += taken;
    line_.append(data, length);
    data += taken;
    size -= taken;
    // The partial line stays in line_, and the next call appends to it.
    if (!found) return false;
    // Looks at the joined line, so a CR that ended one piece is matched with a line feed that
    // starts the next. Only one CR goes; an earlier one stays in the line.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

std::string ResponseReader::TakeWholeLine() {
    std::string line;
    // With line_ emptied here, the handlers that call this can return early without clearing it.
    line.swap(line_);
    return line;
}

void ResponseReader::TakeBody(const char *&data, size_t &size, uint64_t &remaining) {
    // The minimum is taken in 64 bits, since remaining may exceed a 32-bit size_t; the result is
    // at most size, so the cast loses nothing.
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(size, remaining));
    KeepBody(data, taken);
    bodyLength_ += taken;
    remaining -= taken;
    data += taken;
    size -= taken;
}

void ResponseReader::KeepBody(const char *data, size_t size) {
    // body_ never passes the cap, so this cannot wrap. With 65530 bytes kept, a piece of 100 adds
    // 6 and the other 94 are dropped.
    const size_t room = kMaxKeptBodyBytes - body_.size();
    body_.append(data, std::min(size, room));
}

void ResponseReader::OnStatusLine() {
    // HTTP-version SP status-code [SP reason-phrase]; the reason phrase is not used.
    const std::string_view line = line_;
    // The length test comes first so that the fixed positions exist. The shortest line accepted is
    // "HTTP/1.1 200", 12 characters long; a longer one needs a space at index 12. The minor
    // version may be any digit, the major version only 1.
    const bool wellFormed = line.size() >= 12 && line.substr(0, 5) == kVersionPrefix &&
                            line[5] == '1' && line[6] == '.' && IsDigit(line[7]) &&
                            line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) &&
                            IsDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
    if (!wellFormed) {
        Fail(Failure::MalformedStatusLine);
        return;
    }
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (status < 100 || status > 599) {
        Fail(Failure::MalformedStatusLine);
        return;
    }
    status_ = status;
    // line is a view of line_, so the clearing waits until the last read through it.
    line_.clear();
    phase_ = Phase::HeaderLine;
}

void ResponseReader::OnHeaderLine() {
    // This local string owns the text that name and value point into below; both are copied into
    // fields_ before it goes.
    const std::string line = TakeWholeLine();
    if (line.empty()) {
        OnHeaderEnd();
        return;
    }
    if (IsBlank(line.front())) {
        // An obsolete line folding continues the previous field's value, joined by one blank.
        if (fields_.empty()) {
            Fail(Failure::MalformedHeaderField);
            return;
        }
        // A line of blanks alone is not an empty line: it arrives here, trims to nothing and
        // leaves the previous value as it was.
        const std::string_view more = TrimBlanks(line);
        std::string &value = fields_.back().second;
        if (!more.empty()) value += (value.empty() ? "" : " ") + CleanValue(more);
        return;
    }
    std::string_view name;
    std::string_view value;
    if (!SplitField(line, name, value)) {
        Fail(Failure::MalformedHeaderField);
        return;
    }
    fields_.emplace_back(std::string(name), CleanValue(value));
}

void ResponseReader::OnHeaderEnd() {
    if (status_ < 200) {
        // An interim response: the final one follows.
        status_ = 0;
        // The final response starts with no fields from the interim one and, through headBytes_,
        // with the full header allowance.
        fields_.clear();
        headBytes_ = 0;
        phase_ = Phase::StatusLine;
        return;
    }
    // Tested before the framing fields, so a Content-Length sent with a 304 does not make the
    // reader wait for a body.
    if (status_ == 204 || status_ == 304) {
        Succeed();
        return;
    }
    const std::vector<std::string_view> codings = ListElements(fields_, "Transfer-Encoding");
    if (!codings.empty()) {
        // Transfer-Encoding overrides Content-Length; without chunked last, the body runs to the end.
        if (EqualsNoCase(codings.back(), "chunked")) {
            phase_ = Phase::ChunkSize;
            chunkLineBytes_ = 0;
        } else {
            phase_ = Phase::BodyUntilClose;
        }
        return;
    }
    // Looks for the field itself, because an empty value yields no list elements. A field that is
    // present but empty is an error below, while an absent one means a body until close.
    bool hasLength = false;
    for (const auto &field : fields_)
        if (EqualsNoCase(field.first, "Content-Length")) hasLength = true;
    if (!hasLength) {
        phase_ = Phase::BodyUntilClose;
        return;
    }
    // Several Content-Length values are accepted only when they all agree.
    const std::vector<std::string_view> lengths = ListElements(fields_, "Content-Length");
    uint64_t length = 0;
    if (lengths.empty() || !ParseDecimal(lengths.front(), length)) {
        Fail(Failure::BadContentLength);
        return;
    }
    // Numbers are compared, not texts: "5, 05" agrees, "5, 6" fails.
    for (std::string_view other : lengths) {
        uint64_t otherLength = 0;
        if (!ParseDecimal(other, otherLength) || otherLength != length) {
            Fail(Failure::BadContentLength);
            return;
        }
    }
    // FixedBody acts only when another byte arrives, so an empty body has to complete here.
    if (length == 0) {
        Succeed();
        return;
    }
    remaining_ = length;
    phase_ = Phase::FixedBody;
}

void ResponseReader::OnChunkSizeLine() {
    // chunk-size [BWS ";" chunk-ext]; the extensions are not used.
    const std::string_view line = line_;
    uint64_t size = 0;
    size_t at = 0;
    for (; at < line.size() && HexValue(line[at]) >= 0; ++at) {
        // Above this bound the shift would push out used bits: sixteen F digits pass, a
        // seventeenth fails. For "1a" the size goes from 1 to 16 + 10 = 26.
        if (size > (UINT64_MAX >> 4)) {
            Fail(Failure::MalformedChunk);
            return;
        }
        size = (size << 4) | static_cast<uint64_t>(HexValue(line[at]));
    }
    size_t rest = at;
    while (rest < line.size() && IsBlank(line[rest])) ++rest;
    // at is 0 when the line does not begin with a hex digit. After the digits and blanks only the
    // end or a semicolon may come, so "5 x" fails.
    if (at == 0 || (rest < line.size() && line[rest] != ';')) {
        Fail(Failure::MalformedChunk);
        return;
    }
    line_.clear();
    if (size == 0) {
        phase_ = Phase::Trailer;
        trailerBytes_ = 0;
    } else {
        remaining_ = size;
        phase_ = Phase::ChunkData;
    }
}

void ResponseReader::OnChunkDataEnd() {
    // A line end alone leaves line_ empty; anything else is data beyond the announced chunk size.
    if (!line_.empty()) {
        Fail(Failure::MalformedChunk);
        return;
    }
    chunkLineBytes_ = 0;
    phase_ = Phase::ChunkSize;
}

void ResponseReader::OnTrailerLine() {
    // Trailer fields are checked for form and dropped; an empty line ends the message.
    const std::string line = TakeWholeLine();
    if (line.empty()) {
        Succeed();
        return;
    }
    std::string_view name;
    std::string_view value;
    // A line that begins with a blank passes unsplit, as the continuation of a folded field.
    if (!IsBlank(line.front()) && !SplitField(line, name, value)) Fail(Failure::MalformedChunk);
}

void ResponseReader::Fail(Failure failure) {
    // Status, fields and body keep what was gathered so far, so a caller has to check the state
    // before using them.
    state_ = State::Failed;
    failure_ = failure;
    phase_ = Phase::Done;
}

void ResponseReader::Succeed() {
    state_ = State::Complete;
    phase_ = Phase::Done;
}

}  // namespace quorvant::http
