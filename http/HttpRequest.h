// An HTTP request form: verb, path, header fields and form parameters, and the exact bytes it
// puts on the wire. No network here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvant::http {

class Request {
public:
    Request();  // GET "/", HTTP version "1.1", body charset utf-8, no fields, no parameters

    // Verb POST; also sets Content-Type to "application/x-www-form-urlencoded".
    void UsePost();

    // The path goes out as set, query included; one that does not begin with "/" gets one in front,
    // and an empty path is "/". CR and LF are dropped: they would end the start line.
    void SetPath(const std::string &path);

    // Removes every field of this name (compared without regard to case), then appends the field
    // at the end. The value is trimmed of blanks; an empty value adds no field. CR and LF are
    // dropped from name and value, so a field is always one line. "Content-Length" is not taken:
    // the request writes its body's length itself.
    void AddHeader(const std::string &name, const std::string &value);
    void SetContentType(const std::string &value);  // the field "Content-Type", as AddHeader

    // Appends a parameter, after any of the same name. In name and value every CR is dropped and
    // every LF becomes CR LF.
    void AddParam(const std::string &name, const std::string &value);

    bool HasHeader(const std::string &name) const;

    // The body: name=value pairs in the order added, joined by "&", converted from the ANSI code
    // page to UTF-8, nothing escaped.
    std::string Body() const;

    // Start line, the header fields as set, "Content-Length", an empty line and the body.
    std::string GenerateRequestText() const;

    // What the client sends to a host: the same, with "Host: <host>" first among the fields when
    // the request holds no field named host.
    std::string WireText(const std::string &host) const;

private:
    std::string Text(const std::string *host) const;

    std::string verb_;
    std::string path_;
    std::string httpVersion_;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace quorvant::http
