/*
 * Builds the requests that tests expect byte for byte, and reads back what the code under test
 * left in the registry. ProductHit fills a HitFields, HitBody turns it into a body and ExpectedHit
 * wraps that in a whole request. These values match what Config and StoreClientId set up, so both
 * sides must change together.
 */
#include "tests/support/ReportingFixture.h"

#include <algorithm>

std::string ExpectedRequest(const std::string &host, const std::string &path, const std::string &body) {
    return "POST " + path + " HTTP/1.1\r\nHOST: " + host +
           "\r\nAccept: */*\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ExpectedHit(const std::string &body) {
    return ExpectedRequest(TEST_ANALYTICS_HOST, "/collect", body);
}

// Values are inserted as they are, so callers pass them already encoded as they appear in the
// request.
std::string HitBody(const HitFields &f) {
    return "v=1&t=event&tid=" + f.tid + "&cid=" + f.cid + "&ni=1&an=" + f.an + "&av=" + f.av +
           "&ec=" + f.ec + "&ea=" + f.ea + "&el=" + f.el + "&ds=reporting_dll" + f.pairs;
}

HitFields ProductHit(const std::string &category, const std::string &action) {
    HitFields fields;
    fields.cid = kStoredClientId;
    fields.an = "App";
    fields.av = "1.0";
    fields.ec = category;
    fields.ea = action;
    return fields;
}

std::string BodyParam(const std::string &request, const std::string &name) {
    size_t body = request.find("\r\n\r\n");
    if (body == std::string::npos) return "<absent>";
    // The added '&' at both ends lets the first and last parameters match like the others, and
    // keeps "v" from matching inside "av". For the body "v=1&cid=7", "&cid=" is found at 4, the
    // value starts at 4 + 3 + 2 = 9 and "7" is returned, not decoded.
    std::string text = "&" + request.substr(body + 4) + "&";
    size_t at = text.find("&" + name + "=");
    if (at == std::string::npos) return "<absent>";
    size_t start = at + name.size() + 2;
    return text.substr(start, text.find('&', start) - start);
}

ReportingConfig ReportingTest::Config(const wchar_t *keyPath, const char *name,
                                      const char *version) const {
    ReportingConfig config = {};
    config.productKeyPath = keyPath;
    config.appName = name;
    config.appVersion = version;
    return config;
}

testing::AssertionResult ReportingTest::StoreClientId() const {
    const std::string id = kStoredClientId;
    return testreg::WriteString(dataKey_, L"GA.install.cid", std::wstring(id.begin(), id.end()));
}

std::vector<StoredPost> ReportingTest::PendingPosts() const {
    std::vector<StoredPost> posts;
    for (const std::wstring &name : testreg::SubKeys(dataKey_)) {
        const std::wstring path = dataKey_ + L"\\" + name;
        posts.push_back({name, testreg::ReadDword(path, L"destination"),
                         testreg::ReadString(path, L"category"), testreg::ReadString(path, L"action")});
    }
    // Registry enumeration promises no useful order, so sorting makes results comparable. Names
    // compare as text: "10" comes before "9".
    std::sort(posts.begin(), posts.end(),
              [](const StoredPost &a, const StoredPost &b) { return a.name < b.name; });
    return posts;
}
