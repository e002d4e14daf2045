/*
 * Builds a request's text from a verb, a path, header fields and form parameters. The setters
 * clean what they store, so Text can join the stored parts as they are, while conversion to UTF-8
 * waits until Body runs. GenerateRequestText and WireText share Text and differ only in whether
 * they give it a host. Nothing is cached, so each call reflects what the request holds at that
 * moment.
 */
#include "http/HttpRequest.h"

#include <algorithm>

#include "text/Text.h"

namespace quorvant::http {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string &a, const std::string &b) {
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string WithoutLineBreaks(const std::string &text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') clean.push_back(c);
    return clean;
}

std::string TrimBlanks(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Every CR dropped, every LF written as CR LF.
std::string NormalizeLineBreaks(const std::string &text) {
    std::string normal;
    normal.reserve(text.size());
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') normal.push_back('\r');
        normal.push_back(c);
    }
    return normal;
}

}  // namespace

Request::Request() : verb_("GET"), path_("/"), httpVersion_("1.1") {}

void Request::UsePost() {
    verb_ = "POST";
    SetContentType("application/x-www-form-urlencoded");
}

void Request::SetPath(const std::string &path) {
    // Line breaks go before the slash is checked: a path of LF and "/x" becomes "/x", not "//x".
    path_ = WithoutLineBreaks(path);
    if (path_.empty() || path_.front() != '/') path_.insert(path_.begin(), '/');
}

void Request::AddHeader(const std::string &name, const std::string &value) {
    // Trimming comes second, because dropping a line break can expose blanks behind it that would
    // otherwise stay at the edge.
    const std::string cleanName = TrimBlanks(WithoutLineBreaks(name));
    const std::string cleanValue = TrimBlanks(WithoutLineBreaks(value));
    // Removal happens before the checks below, so setting an empty value deletes a field added
    // earlier under any casing of its name.
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const auto &field) { return EqualsNoCase(field.first, cleanName); }),
                  fields_.end());
    // Content-Length is always the body's own length, written by the request itself.
    if (cleanName.empty() || cleanValue.empty() || EqualsNoCase(cleanName, "Content-Length")) return;
    fields_.emplace_back(cleanName, cleanValue);
}

void Request::SetContentType(const std::string &value) { AddHeader("Content-Type", value); }

void Request::AddParam(const std::string &name, const std::string &value) {
    params_.emplace_back(NormalizeLineBreaks(name), NormalizeLineBreaks(value));
}

bool Request::HasHeader(const std::string &name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const auto &field) { return EqualsNoCase(field.first, name); });
}

std::string Request::Body() const {
    std::string body;
    for (const auto &param : params_) {
        // Compares addresses, not contents, so that a repeated parameter still gets its separator:
        // a=1 added twice gives "a=1&a=1".
        if (&param != &params_.front()) body += '&';
        body += text::NarrowToUtf8(param.first);
        body += '=';
        body += text::NarrowToUtf8(param.second);
    }
    return body;
}

std::string Request::GenerateRequestText() const { return Text(nullptr); }

std::string Request::WireText(const std::string &host) const { return Text(&host); }

std::string Request::Text(const std::string *host) const {
    // The body is built first because Content-Length counts its bytes after conversion to UTF-8.
    // Parameters a=1 and b=2 give "a=1&b=2" and a length of 7; with no parameters the length is 0,
    // whatever the verb.
    const std::string body = Body();
    std::string text = verb_ + " " + path_ + " HTTP/" + httpVersion_ + "\r\n";
    if (host != nullptr && !HasHeader("Host")) text += "Host: " + WithoutLineBreaks(*host) + "\r\n";
    for (const auto &field : fields_) text += field.first + ": " + field.second + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    return text;
}

}  // namespace quorvant::http
