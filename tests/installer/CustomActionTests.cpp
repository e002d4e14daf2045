// The installer custom actions of the built DLL, called with a real package handle, in a private
// HKEY_CURRENT_USER, against loopback peers on the endpoint hosts of the test build.
#include <windows.h>
#include <msi.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TestSettings.h"
#include "tests/installer/ExpectedRequests.h"
#include "tests/installer/TestPackage.h"
#include "tests/support/DebugOutputCapture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrivateHkcu.h"
#include "tests/support/ReportingDll.h"

namespace {

using CustomAction = decltype(&fnInstallReporting);

// Every key path under HKEY_CURRENT_USER.
std::set<std::wstring> AllKeys(const std::wstring &under = L"") {
    // Walks the tree depth first. A set makes two snapshots comparable whatever order the keys are
    // listed in.
    std::set<std::wstring> keys;
    for (const std::wstring &name : testreg::SubKeys(under)) {
        // Paths are relative to the root and have no leading backslash, so the top level is the
        // bare name.
        const std::wstring path = under.empty() ? name : under + L"\\" + name;
        keys.insert(path);
        for (const std::wstring &below : AllKeys(path)) keys.insert(below);
    }
    return keys;
}

// Reports new keys alone. A deleted key or a changed value does not show up here, so tests that
// care about values read them directly.
std::set<std::wstring> KeysAddedSince(const std::set<std::wstring> &before) {
    std::set<std::wstring> added;
    for (const std::wstring &key : AllKeys()) {
        if (before.count(key) == 0) added.insert(key);
    }
    return added;
}
using Order = std::vector<std::string>;

const std::wstring kKey = L"Software\\Acme\\Quorvant App";
// The values are stored two levels below the key path that the CustomActionData names, not in that
// key itself.
const std::wstring kDataKey = kKey + L"\\Info\\Data";

// Gives a test its own pair of peers, its own package and its own registry, so request counts
// start at zero. A test calls Run and then looks at what the peers received, what the registry
// holds and what went to the debugger.
class CustomActions : public PrivateHkcuTest {
protected:
    void SetUp() override {
        // Without a listening peer the checks for "no request" would pass for the wrong reason, so
        // the test stops here.
        ASSERT_TRUE(analytics_.Listening()) << TEST_ANALYTICS_HOST;
        ASSERT_TRUE(conversion_.Listening()) << TEST_CONVERSION_HOST;
        install_ = QUORVANT_EXPORT(dll_, fnInstallReporting);
        uninstall_ = QUORVANT_EXPORT(dll_, fnUninstallReporting);
        ASSERT_NE(install_, nullptr);
        ASSERT_NE(uninstall_, nullptr);
        ASSERT_NE(package_.Handle(), 0u);
        // Taken last, so that what the setup itself creates does not count as added by the action.
        before_ = AllKeys();
    }
    // Runs an action with this CustomActionData; the debugger output of the call is kept.
    UINT Run(CustomAction action, const std::wstring &data) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(package_.SetProperty(L"CustomActionData", data), ERROR_SUCCESS);
        // Starts after the property is set and ends with this function, so it covers the call of
        // the action. trace_ and writes_ then describe the latest Run and are overwritten by the
        // next.
        DebugOutputCapture capture;
        UINT result = action(package_.Handle());
        trace_ = capture.Joined();
        writes_ = capture.Writes();
        return result;
    }

    std::vector<std::string> AnalyticsSince(size_t from) const { return Since(analytics_, from); }
    std::vector<std::string> ConversionsSince(size_t from) const { return Since(conversion_, from); }

    // Returns the requests from index from on, as a copy. from must be a count taken earlier from
    // the same peer; a larger one would start behind the end.
    static std::vector<std::string> Since(const LoopbackPeer &peer, size_t from) {
        std::vector<std::string> all = peer.Requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    static std::string StoredCid(const std::wstring &key = kKey) {
        // Narrows character by character, which is exact for an ASCII value such as the client id.
        std::wstring cid = testreg::ReadString(key + L"\\Info\\Data", L"GA.install.cid");
        return std::string(cid.begin(), cid.end());
    }

    LoopbackPeer analytics_{TEST_ANALYTICS_HOST};
    LoopbackPeer conversion_{TEST_CONVERSION_HOST};
    ReportingDll dll_;
    CustomAction install_ = nullptr;
    CustomAction uninstall_ = nullptr;
    TestPackage package_;
    std::set<std::wstring> before_;  // the private HKEY_CURRENT_USER before the test's calls
    std::string trace_;
    std::vector<std::string> writes_;
};

// The full path of an installation: the fields go to the registry, then both requests go out, and
// the event carries the client id that was stored.
TEST_F(CustomActions, InstallationStoresItsValuesAndSendsTheConversionBeforeTheEvent) {
    ASSERT_EQ(Run(install_, L"1|Quorvant App|3.1.4|" + kKey + L"|click-77|IRONSRC01|trial"), 0u);

    EXPECT_EQ(testreg::ReadString(kDataKey, L"IS.install.code"), L"click-77");
    EXPECT_EQ(testreg::ReadString(kDataKey, L"install.dist"), L"IRONSRC01");
    EXPECT_EQ(testreg::ReadString(kDataKey, L"install.name"), L"Quorvant App");
    EXPECT_EQ(testreg::ReadString(kDataKey, L"install.version"), L"3.1.4");
    std::string raw;
    DWORD type = 0;
    ASSERT_TRUE(testreg::ReadRaw(kDataKey, L"IS.install.code", &raw, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored bytes are UTF-16 with the terminator: 8 characters and the null make 18 bytes.
    // The literal is split before each 7 because "\0" followed by 7 would be read as one octal
    // escape.
    EXPECT_EQ(raw, std::string("c\0l\0i\0c\0k\0-\0" "7\0" "7\0\0\0", 18));

    const std::string cid = StoredCid();
    // 36 characters is the length of a UUID with hyphens and without braces.
    EXPECT_EQ(cid.size(), 36u);
    EXPECT_EQ(conversion_.Requests(), Order{ConversionRequest("click-77", "SCA_INSTALL")});
    EXPECT_EQ(analytics_.Requests(),
              Order{AnalyticsRequest("Quorvant%20App", "3.1.4", "SCA_INSTALL", "IRONSRC01", cid)});
    // The two requests go to different peers, whose lists say nothing about their order relative
    // to each other. The order is therefore taken from the debugger output.
    EXPECT_EQ(SendOrder(trace_), (Order{"conversion", "analytics"}));
}

TEST_F(CustomActions, InstallationTakesFieldsInTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "expects code page 1252, not " << GetACP();
    // The version literal is split so that the hex escape for the middle dot does not take in the
    // 0 behind it.
    ASSERT_EQ(Run(install_, L"1|Caf\x00e9 \x20ac|1\x00b7" L"0|" + kKey + L"|c\x00e9|IRON\x00c5|"),
              0u);
    // The registry gets the characters back as they were, although the fields pass through narrow
    // text on their way to the requests.
    EXPECT_EQ(testreg::ReadString(kDataKey, L"install.name"), L"Caf\x00e9 \x20ac");
    EXPECT_EQ(testreg::ReadString(kDataKey, L"IS.install.code"), L"c\x00e9");
    // Narrow bytes 0xE9 and 0x80 go out as their UTF-8 forms; the signature covers 0xE9 itself.
    EXPECT_EQ(analytics_.Requests(),
              Order{AnalyticsRequest("Caf%C3%A9%20%E2%82%AC", "1%C2%B70", "SCA_INSTALL",
                                     "IRON%C3%85", StoredCid())});
    ASSERT_EQ(conversion_.RequestCount(), 1u);
    const std::string expected = ConversionRequest("c\xe9", "SCA_INSTALL");
    const std::string sent = conversion_.Requests()[0];
    // Start line and body are compared apart. The start line must match a request built from the
    // narrow byte 0xE9, while the body carries the same character as the two bytes C3 A9.
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), expected.substr(0, expected.find("\r\n")));
    const std::string body = "AC=tarvel_systems&clickid=c\xc3\xa9&conv_type=SCA_INSTALL";
    EXPECT_EQ(sent.substr(sent.size() - body.size()), body);
}

// An empty code field does not erase the stored code, and the conversion goes out with the stored
// one. The label field is not empty here and is stored as usual.
TEST_F(CustomActions, InstallationWithoutCodeKeepsTheStoredOne) {
    ASSERT_TRUE(testreg::WriteString(kDataKey, L"IS.install.code", L"click-old"));
    ASSERT_EQ(Run(install_, L"1|Quorvant App|3.1.4|" + kKey + L"||IRONSRC02|"), 0u);
    EXPECT_EQ(testreg::ReadString(kDataKey, L"IS.install.code"), L"click-old");
    EXPECT_EQ(testreg::ReadString(kDataKey, L"install.dist"), L"IRONSRC02");
    EXPECT_EQ(conversion_.Requests(), Order{ConversionRequest("click-old", "SCA_INSTALL")});
    EXPECT_EQ(analytics_.RequestCount(), 1u);
}

TEST_F(CustomActions, InstallationSendsNoConversionOutsideTheGate) {
    struct Case {
        std::wstring code, dist;
        // The label expected in the event. It differs from dist in the last case, where an empty
        // field is stored as empty but reported as the default ESD01.
        std::string label;
    };
    // Without "IRON" in the label, or without any install code, only the event goes out.
    const Case cases[] = {{L"click-1", L"ESD02", "ESD02"},
                          {L"click-2", L"iron01", "iron01"},
                          {L"", L"IRONSRC01", "IRONSRC01"},
                          {L"click-3", L"", "ESD01"}};
    int n = 0;
    for (const Case &c : cases) {
        // A new key for each case, because a stored code outlives an empty field. With a shared
        // key the third case would find "click-2" next to its IRON label and send a conversion.
        const std::wstring key = kKey + L" " + std::to_wstring(++n);
        const size_t before = analytics_.RequestCount();
        ASSERT_EQ(Run(install_, L"1|App|1|" + key + L"|" + c.code + L"|" + c.dist + L"|"), 0u);
        // The peer's count runs over the whole test, so zero here also covers the cases before.
        EXPECT_EQ(conversion_.RequestCount(), 0u) << c.label;
        EXPECT_EQ(testreg::ReadString(key + L"\\Info\\Data", L"install.dist"), c.dist) << c.label;
        EXPECT_EQ(AnalyticsSince(before),
                  Order{AnalyticsRequest("App", "1", "SCA_INSTALL", c.label, StoredCid(key))})
            << c.label;
    }
}

TEST_F(CustomActions, RemovalNamesItsEventByTheEditionWordAndSendsItFirst) {
    struct Case {
        std::wstring edition;
        std::string action;
    };
    // The words fit a case-sensitive search in this order: "trial", then "full", then "sub", and
    // trial if none is found. "fulltrial" is therefore a trial and "fullsub" is full, while "Full"
    // matches nothing and "TRIAL sub" matches by "sub" alone.
    const Case cases[] = {{L"subscription", "SCA_UNINSTALL_SUB"}, {L"Full", "SCA_UNINSTALL_TRIAL"},
                          {L"fulltrial", "SCA_UNINSTALL_TRIAL"}, {L"fullsub", "SCA_UNINSTALL_FULL"},
                          {L"", "SCA_UNINSTALL_TRIAL"},          {L"full", "SCA_UNINSTALL_FULL"},
                          {L"TRIAL sub", "SCA_UNINSTALL_SUB"},   {L"edition", "SCA_UNINSTALL_TRIAL"}};
    int n = 0;
    for (const Case &c : cases) {
        const std::wstring key = kKey + L" " + std::to_wstring(++n);
        const std::wstring dataKey = key + L"\\Info\\Data";
        // What an installation stored; removal's own fields 4 and 5 are not used.
        ASSERT_TRUE(testreg::WriteString(dataKey, L"IS.install.code", L"click-9"));
        ASSERT_TRUE(testreg::WriteString(dataKey, L"install.dist", L"IRONSRC01"));
        // The stored name wins over the one in the data, so the event must say "Stored App". No
        // version is stored, and the 3.1.4 of the data is used.
        ASSERT_TRUE(testreg::WriteString(dataKey, L"install.name", L"Stored App"));
        const size_t analyticsBefore = analytics_.RequestCount();
        const size_t conversionBefore = conversion_.RequestCount();

        // "click-new" and "ESD05" differ from the stored values so that a removal reading its own
        // fields would show up in the requests.
        ASSERT_EQ(Run(uninstall_, L"1|Quorvant App|3.1.4|" + key + L"|click-new|ESD05|" + c.edition),
                  0u);
        EXPECT_EQ(AnalyticsSince(analyticsBefore),
                  Order{AnalyticsRequest("Stored%20App", "3.1.4", c.action, "IRONSRC01",
                                         StoredCid(key))})
            << c.action;
        // The conversion has the same type for all editions; the edition word changes the event
        // alone.
        EXPECT_EQ(ConversionsSince(conversionBefore),
                  Order{ConversionRequest("click-9", "SCA_UNINSTALL")});
        // The reverse of the installation, which sends the conversion first.
        EXPECT_EQ(SendOrder(trace_), (Order{"analytics", "conversion"}));
        // Removal reads the stored values and leaves them in place.
        EXPECT_EQ(testreg::ReadString(dataKey, L"IS.install.code"), L"click-9");
        EXPECT_EQ(testreg::ReadString(dataKey, L"install.dist"), L"IRONSRC01");
    }
}

TEST_F(CustomActions, RemovalReportsWithWhatTheInstallationStored) {
    ASSERT_EQ(Run(install_, L"1|Quorvant App|3.1.4|" + kKey + L"|click-5|IRONSRC07|sub"), 0u);
    const std::string cid = StoredCid();
    // Name and version differ from the installation's, and code and label are empty. Both requests
    // must still carry the stored values, and the event the same client id.
    ASSERT_EQ(Run(uninstall_, L"1|Other|9|" + kKey + L"|||sub"), 0u);
    EXPECT_EQ(conversion_.Requests(), (Order{ConversionRequest("click-5", "SCA_INSTALL"),
                                             ConversionRequest("click-5", "SCA_UNINSTALL")}));
    EXPECT_EQ(analytics_.Requests(),
              (Order{AnalyticsRequest("Quorvant%20App", "3.1.4", "SCA_INSTALL", "IRONSRC07", cid),
                     AnalyticsRequest("Quorvant%20App", "3.1.4", "SCA_UNINSTALL_SUB", "IRONSRC07",
                                      cid)}));
}

TEST_F(CustomActions, WithoutKeyPathTheyReportFromTheirFieldsAndStoreNothing) {
    ASSERT_EQ(Run(install_, L"1|Quorvant App|3.1.4||click-3|IRONSRC01|full"), 0u);
    EXPECT_EQ(conversion_.Requests(), Order{ConversionRequest("click-3", "SCA_INSTALL")});
    ASSERT_EQ(analytics_.RequestCount(), 1u);
    // Nothing is stored without a key path, so the id has to be read out of the request itself.
    const std::string firstCid = ClientIdOf(analytics_.Requests()[0]);
    EXPECT_EQ(firstCid.size(), 36u);
    // Name and version are "unknown" although the data has both: the event takes them from the
    // product's key, which is missing here. Label and code do come from the fields at
    // installation.
    EXPECT_EQ(analytics_.Requests()[0],
              AnalyticsRequest("unknown", "unknown", "SCA_INSTALL", "IRONSRC01", firstCid));

    // Removal has no stored code or label: the label is the default and no conversion goes out.
    ASSERT_EQ(Run(uninstall_, L"1|Quorvant App|3.1.4||click-3|IRONSRC01|full"), 0u);
    EXPECT_EQ(conversion_.RequestCount(), 1u);
    ASSERT_EQ(analytics_.RequestCount(), 2u);
    const std::string secondCid = ClientIdOf(analytics_.Requests()[1]);
    // With no stored id to reuse, a second call makes a new one, so the two events cannot be
    // linked by it.
    EXPECT_NE(secondCid, firstCid);
    EXPECT_EQ(analytics_.Requests()[1],
              AnalyticsRequest("unknown", "unknown", "SCA_UNINSTALL_FULL", "ESD01", secondCid));

    // Nothing but the maker key was touched.
    std::set<std::wstring> added = KeysAddedSince(before_);
    // Each level of a new path is listed by itself, so the parent key may appear as well. Erasing
    // it does nothing if it was there before.
    added.erase(L"Software");
    EXPECT_EQ(added, std::set<std::wstring>{L"Software\\Tarvel Systems"});
}

TEST_F(CustomActions, DataNotOfVersionOneReportsNothingAndSaysWhy) {
    struct Case {
        const char *what;
        std::wstring data;
        const char *reason;  // part of the debugger line
    };
    const std::wstring tail = L"|App|1|" + kKey + L"|click|IRONSRC01|trial";
    // reason is the text the line must contain: the version in quotes as it was read, or "empty".
    // The data of 256 characters is version 1 in form and still has to be reported as empty. Its
    // tail is 55 characters, so 200 x are added to the 1 and the tail. The version 4294967297
    // would pass as 1 if it wrapped at 32 bits.
    const Case cases[] = {
        {"empty", L"", "empty"},
        {"separators only", L"|||", "\"\""},
        {"256 characters", L"1" + tail + std::wstring(256 - 1 - tail.size(), L'x'), "empty"},
        {"version 2", L"2" + tail, "\"2\""},
        {"version 0", L"0" + tail, "\"0\""},
        {"version -1", L"-1" + tail, "\"-1\""},
        {"version x1", L"x1" + tail, "\"x1\""},
        {"version wrapping to 1", L"4294967297" + tail, "\"4294967297\""},
        {"no version", L"App|1|" + kKey, "\"App\""},
    };
    for (CustomAction action : {install_, uninstall_}) {
        for (const Case &c : cases) {
            // The action returns 0 even when it refuses the data, so the installer sees success
            // and goes on.
            ASSERT_EQ(Run(action, c.data), 0u) << c.what;
            // ASSERT, because the checks below index writes_[0]. One refusal must give exactly one
            // line.
            ASSERT_EQ(writes_.size(), 1u) << c.what << ": " << trace_;
            EXPECT_NE(writes_[0].find("CustomActionData"), std::string::npos) << writes_[0];
            EXPECT_NE(writes_[0].find(c.reason), std::string::npos) << c.what << ": " << writes_[0];
            EXPECT_EQ(writes_[0].find('\n'), std::string::npos) << writes_[0];
        }
    }
    // Counted once after both loops, since a request from any case or either action would show in
    // the totals.
    EXPECT_EQ(analytics_.RequestCount(), 0u);
    EXPECT_EQ(conversion_.RequestCount(), 0u);
    EXPECT_TRUE(KeysAddedSince(before_).empty()) << "no client was made";
}

TEST_F(CustomActions, AnUnsetPropertyOrAStaleHandleReportsNothing) {
    MSIHANDLE stale = 0;
    {
        TestPackage other;
        // The data is complete and its label and code would allow a conversion. If the stale
        // handle still led to this property, requests would go out and the test would fail.
        ASSERT_EQ(other.SetProperty(L"CustomActionData", L"1|App|1|" + kKey + L"|c|IRON|"),
                  ERROR_SUCCESS);
        // Keeps the number of the handle while its package goes out of scope with the block.
        stale = other.Handle();
    }
    for (CustomAction action : {install_, uninstall_}) {
        // The property was not set on package_ in this test, so the first handle is valid but has
        // no data.
        for (MSIHANDLE handle : {package_.Handle(), stale}) {
            DebugOutputCapture capture;
            EXPECT_EQ(action(handle), 0u);
            EXPECT_EQ(capture.Writes().size(), 1u) << capture.Joined();
        }
    }
    EXPECT_EQ(analytics_.RequestCount(), 0u);
    EXPECT_EQ(conversion_.RequestCount(), 0u);
    EXPECT_TRUE(KeysAddedSince(before_).empty());
}

TEST_F(CustomActions, ANullHandleGivesInvalidHandleAtOnce) {
    for (CustomAction action : {install_, uninstall_}) {
        DebugOutputCapture capture;
        // Unlike unusable data, which gives 0 and one debugger line, a null handle is refused with
        // an error code and no output.
        EXPECT_EQ(action(0), static_cast<UINT>(ERROR_INVALID_HANDLE));
        EXPECT_TRUE(capture.Writes().empty()) << capture.Joined();
    }
    EXPECT_EQ(analytics_.RequestCount(), 0u);
    EXPECT_EQ(conversion_.RequestCount(), 0u);
    EXPECT_TRUE(KeysAddedSince(before_).empty());
}

}  // namespace
