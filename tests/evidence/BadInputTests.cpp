// Bad input through every export of the built DLL, as one table: each case gives its defined
// result (1, 0 or 6), does not crash, and changes nothing in the registry that it must not touch.
#include <windows.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestSettings.h"
#include "tests/evidence/RegistrySnapshot.h"
#include "tests/installer/TestPackage.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrivateHkcu.h"
#include "tests/support/ReportingDll.h"
#include "tests/support/ReportingFixture.h"

namespace {

// Casts a small integer to a pointer, the Windows convention for passing a string-table entry
// number where a text is expected. The result is not an address: the tests only hand it to the
// exports and must not dereference it.
const char *Number(unsigned id) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(id)); }
// The wide counterpart, needed because productKeyPath is a wide text while the name, version and
// pair texts are narrow.
const wchar_t *WideNumber(unsigned id) {
    return reinterpret_cast<const wchar_t *>(static_cast<uintptr_t>(id));
}
// An address that must never be read: arrays that the export may not touch point here.
const char *const *NeverRead() { return reinterpret_cast<const char *const *>(uintptr_t{0x10}); }

// Holds "LCEnableTesting". It lies outside kKey, so a case that lists only kKey or kData in
// mayChange still fails if a call writes here.
const std::wstring kMakerKey = L"Software\\Tarvel Systems";
const std::wstring kKey = L"Software\\Acme\\Product";
// Stored values and the "PendingN" subkeys live in this key below the product key. Cases that list
// kData rather than kKey also hold the levels above it unchanged.
const std::wstring kData = kKey + L"\\Info\\Data";
// A key name of 300 characters: the registry refuses it.
const std::wstring kOverlongNameKey = L"Software\\Acme\\" + std::wstring(300, L'k');
// A path of more than 255 characters made of short names: an ordinary key.
const std::wstring kDeepKey = [] {
    // Thirteen characters, then 30 levels of 14 each with the backslash ("\Level10xxxxxx"): 13 +
    // 30 * 14 = 433 characters, while no single name is longer than 13.
    std::wstring path = L"Software\\Acme";
    for (int level = 10; level < 40; ++level) path += L"\\Level" + std::to_wstring(level) + L"xxxxxx";
    return path;
}();
const std::wstring kNumberKey = L"install";  // string-table entry 101 as a key path

// Widens each char on its own, which is right for ASCII only. That is enough for its use here,
// comparing the identifier in a request with the one in the registry.
std::wstring Wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// Returns what follows "&ds=reporting_dll", which is 17 characters long, so a request without
// custom pairs gives "" and one with a pair gives "&cd1=...". A request without the marker gives
// "<no ds>", so it cannot pass for one without pairs.
std::string BodyTail(const std::string &request) {
    const size_t at = request.find("&ds=reporting_dll");
    return at == std::string::npos ? "<no ds>" : request.substr(at + 17);
}

// Declared ahead because the case struct takes BadInput in its function pointers, while BadInput
// needs the complete struct as its test parameter.
class BadInput;

// One row of the table. The test body runs arrange, takes a snapshot, runs call, takes a second
// snapshot and then runs check, so what arrange writes is not counted as a change. The functions
// are plain pointers, so the lambdas cannot capture; state passes through the fixture or the
// registry. An empty mayChange means that the call may change nothing.
struct BadInputCase {
    const char *name;
    void (*arrange)(BadInput &);  // may be null
    int (*call)(BadInput &);      // the result of the export (of every call, when several agree)
    int expected;
    void (*check)(BadInput &);  // may be null
    std::vector<std::wstring> mayChange;  // keys whose trees the case may change
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the bytes of the struct.
void PrintTo(const BadInputCase &c, std::ostream *out) { *out << c.name; }

// The same result from several calls, or -1.
int Agreed(std::initializer_list<int> results) {
    // The list must not be empty, since its first element is read. {1, 1, 1} gives 1 and {1, 0}
    // gives -1, which no case expects. A braced list is evaluated left to right, so exports called
    // inside it run in the written order, which many cases rely on.
    for (int result : results)
        if (result != *results.begin()) return -1;
    return *results.begin();
}

// Gives each case its own pair of local peers, a DLL object and an installer package. The wrappers
// below pass their arguments on unchanged, so nulls, numbers and invalid handles reach the exports
// as they are.
class BadInput : public PrivateHkcuTest, public testing::WithParamInterface<BadInputCase> {
public:
    void SetUp() override {
        // Without a listening peer a case that expects no requests would pass for the wrong
        // reason. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(analytics_.Listening());
        ASSERT_TRUE(conversion_.Listening());
        // Both keys exist before the first snapshot, so creating them cannot count as a change.
        // The parent of kKey matters most: it lies outside the tree that a case listing only kKey
        // may change.
        ASSERT_TRUE(testreg::CreateKey(kMakerKey));
        ASSERT_TRUE(testreg::CreateKey(L"Software\\Acme"));
        // Opening a package writes keys of the installer's own into HKEY_CURRENT_USER.
        package_ = std::make_unique<TestPackage>();
        // Opened in SetUp, so that those writes come before the first snapshot, which the test
        // body takes.
        ASSERT_NE(package_->Handle(), 0u);
    }

    int Analytics(const char *action, const char *category, const ReportingConfig *config) {
        return QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics)(action, category, config);
    }
    int Conversion(const char *type, const ReportingConfig *config) {
        return QUORVANT_EXPORT(dll_, fnSendIronSource)(type, config);
    }
    int FirstLaunch(const ReportingConfig *config) {
        return QUORVANT_EXPORT(dll_, fnSendFirstLaunch)(config);
    }
    int Resend(const ReportingConfig *config) {
        return QUORVANT_EXPORT(dll_, fnSendPendingPosts)(config);
    }
    // Takes any handle value, not just that of package_, so that InvalidInstallerHandles can pass
    // others.
    UINT Install(MSIHANDLE handle) { return QUORVANT_EXPORT(dll_, fnInstallReporting)(handle); }
    UINT Uninstall(MSIHANDLE handle) { return QUORVANT_EXPORT(dll_, fnUninstallReporting)(handle); }
    // Runs a custom action on a real package whose "CustomActionData" is data.
    int Action(bool install, const std::wstring &data) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns int.
        EXPECT_EQ(package_->SetProperty(L"CustomActionData", data), ERROR_SUCCESS);
        return static_cast<int>(install ? Install(package_->Handle()) : Uninstall(package_->Handle()));
    }

    // Starts from an all-zero struct, so there are no custom pairs and both arrays are null unless
    // a case sets them. Only pointers are stored: the texts must outlive the call, which literals
    // and the constants of this namespace do.
    static ReportingConfig Config(const wchar_t *key, const char *name = "App",
                                  const char *version = "1.0") {
        ReportingConfig config = {};
        config.productKeyPath = key;
        config.appName = name;
        config.appVersion = version;
        return config;
    }

    std::vector<std::string> Hits() const { return analytics_.Requests(); }
    std::vector<std::string> Conversions() const { return conversion_.Requests(); }
    // Keeps the guard in the fixture, so the key stays read-only after arrange returns, through
    // the call and the check.
    void MakeReadOnly(const std::wstring &path) {
        readOnly_.push_back(std::make_unique<ReadOnlyKey>(path));
    }

    // The peers are declared before dll_, so they are constructed before it and destroyed after
    // it.
    LoopbackPeer analytics_{TEST_ANALYTICS_HOST};
    LoopbackPeer conversion_{TEST_CONVERSION_HOST};
    ReportingDll dll_;
    std::unique_ptr<TestPackage> package_;
    std::vector<std::unique_ptr<ReadOnlyKey>> readOnly_;  // given back before the keys are deleted
};

// ---- shared arrangements and checks

void ArrangeReadOnlyProduct(BadInput &test) {
    // The stored values differ from what the callers pass later ("Other" and "2", or "NewName"),
    // so a check can tell which source a report used.
    ASSERT_TRUE(testreg::WriteString(kData, L"install.name", L"Stored"));
    ASSERT_TRUE(testreg::WriteString(kData, L"install.version", L"9"));
    ASSERT_TRUE(testreg::WriteString(kData, L"GA.install.cid", L"cid-ro"));
    ASSERT_TRUE(testreg::WriteString(kData, L"install.dist", L"IRONRO"));
    ASSERT_TRUE(testreg::WriteString(kData, L"IS.install.code", L"code-ro"));
    // A queued post for the analytics peer: the checks find posts with destination 0 among its
    // requests.
    ASSERT_TRUE(testreg::WriteDword(kData + L"\\Pending1", L"destination", 0));
    ASSERT_TRUE(testreg::WriteString(kData + L"\\Pending1", L"category", L"old"));
    ASSERT_TRUE(testreg::WriteString(kData + L"\\Pending1", L"action", L"queued"));
    // Runs after all the writes above, which would be refused once the keys are read-only.
    for (const std::wstring &path :
         {kData + L"\\Pending1", kData, kKey + L"\\Info", kKey})
        test.MakeReadOnly(path);
    HKEY key = nullptr;
    // Confirms the premise. If the process could still open the key for writing, the case would
    // not exercise refused writes at all.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kData.c_str(), 0, KEY_READ | KEY_WRITE, &key),
              ERROR_ACCESS_DENIED)
        << "the data key can still be written";
}

// Has the signature of a check, so table rows name it directly.
void ExpectNothingSent(BadInput &test) {
    EXPECT_EQ(test.analytics_.RequestCount(), 0u);
    EXPECT_EQ(test.conversion_.RequestCount(), 0u);
}

// Writes exactly the given number of UTF-16 units under any registry type, so the caller decides
// whether a terminating zero is stored. L"cid-nzX" with 6 stores "cid-nz" and no zero; L"0" with 2
// stores the digit and its zero. The count may be at most text.size() + 1, the extra unit being
// the zero that c_str() guarantees.
testing::AssertionResult WriteText(const std::wstring &path, const wchar_t *name, DWORD type,
                                   const std::wstring &text, size_t units) {
    return testreg::WriteRaw(path, name, type, text.c_str(), static_cast<DWORD>(units * sizeof(wchar_t)));
}

// Defined after the key constants because its rows copy them into mayChange, and dynamic
// initialization within a source file follows the order of definition. A row sets a peer to
// Close() to leave an event unanswered and to Status(200) to have it answered.
const BadInputCase kCases[] = {
    // ---- a null configuration: nothing at all happens
    {"NullConfigInEveryApplicationExport", nullptr,
     [](BadInput &t) {
         // Each export that takes a configuration gets null, beside otherwise ordinary texts, so
         // the null alone decides the outcome.
         return Agreed({t.Analytics("a", "b", nullptr), t.Conversion("A1", nullptr),
                        t.FirstLaunch(nullptr), t.Resend(nullptr)});
     },
     1, ExpectNothingSent, {}},

    // ---- texts given as null or as string-table numbers, in arguments and members
    {"NumbersWithoutEntriesAreEmptyTexts", nullptr,
     [](BadInput &t) {
         // The key path is a number without an entry too, so it counts as no key path. That is why
         // the empty mayChange list holds here.
         ReportingConfig config = BadInput::Config(WideNumber(7), Number(65535), nullptr);
         return t.Analytics(Number(65535), Number(1), &config);
     },
     1,
     [](BadInput &t) {
         // The number 65535 as the action and 1 as the category both arrive as empty parameters;
         // the event is still sent.
         ASSERT_EQ(t.Hits().size(), 1u);
         // No key path: the name and version are not the caller's.
         EXPECT_EQ(BodyParam(t.Hits()[0], "ea"), "");
         EXPECT_EQ(BodyParam(t.Hits()[0], "ec"), "");
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "unknown");
         EXPECT_EQ(BodyParam(t.Hits()[0], "av"), "unknown");
     },
     {}},
    {"NumbersInMembersAndPairs", nullptr,
     [](BadInput &t) {
         // Entries 201 and 302 resolve to "A1" and "ce_cycle", while null and 7 give empty texts.
         // Both pairs are still written, which yields "&cd1=A1&cm1=ce_cycle&cd2=&cm2=": an empty
         // member does not shift the numbering.
         const char *dimensions[] = {Number(201), nullptr};
         const char *metrics[] = {Number(302), Number(7)};
         ReportingConfig config = BadInput::Config(WideNumber(101), Number(105), Number(65535));
         config.pairCount = 2;
         config.dimensionValues = dimensions;
         config.metricValues = metrics;
         return t.Analytics(nullptr, Number(302), &config);
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         const std::string hit = t.Hits()[0];
         EXPECT_EQ(BodyParam(hit, "ea"), "");
         EXPECT_EQ(BodyParam(hit, "ec"), "ce_cycle");
         // With a key path, here entry 101, the caller's values are used: entry 105 is "first
         // launch", percent-encoded in the request and plain in the registry. The version without
         // an entry stays empty and does not become "unknown" as in the case above.
         EXPECT_EQ(BodyParam(hit, "an"), "first%20launch");
         EXPECT_EQ(BodyParam(hit, "av"), "");
         EXPECT_EQ(BodyTail(hit), "&cd1=A1&cm1=ce_cycle&cd2=&cm2=");
         const std::wstring data = kNumberKey + L"\\Info\\Data";
         EXPECT_EQ(testreg::ReadString(data, L"install.name"), L"first launch");
         EXPECT_EQ(testreg::ReadString(data, L"install.version"), L"");
         EXPECT_EQ(Wide(BodyParam(hit, "cid")), testreg::ReadString(data, L"GA.install.cid"));
     },
     {kNumberKey}},
    {"NumbersAsConversionTypeAndKeyPath",
     [](BadInput &) {
         // The code arrives as "clickid". With neither value stored no conversion goes out, as
         // KeyNameOver255Characters shows, so both are put in place first.
         ASSERT_TRUE(testreg::WriteString(kNumberKey + L"\\Info\\Data", L"IS.install.code", L"c-1"));
         ASSERT_TRUE(testreg::WriteString(kNumberKey + L"\\Info\\Data", L"install.dist", L"IRON-1"));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(WideNumber(101), Number(101), Number(102));
         return Agreed({t.Conversion(Number(202), &config), t.Conversion(Number(65535), &config),
                        t.Conversion(nullptr, &config)});
     },
     1,
     [](BadInput &t) {
         // The requests are in call order: entry 202 gives "A2", while the number without an entry
         // and null both give an empty type. An empty type does not stop the conversion.
         ASSERT_EQ(t.Conversions().size(), 3u);
         EXPECT_EQ(BodyParam(t.Conversions()[0], "clickid"), "c-1");
         EXPECT_EQ(BodyParam(t.Conversions()[0], "conv_type"), "A2");
         EXPECT_EQ(BodyParam(t.Conversions()[1], "conv_type"), "");
         EXPECT_EQ(BodyParam(t.Conversions()[2], "conv_type"), "");
         // Entry 101 serves as both key path and name here, so the stored name equals the name of
         // the key.
         EXPECT_EQ(testreg::ReadString(kNumberKey + L"\\Info\\Data", L"install.name"), L"install");
         EXPECT_EQ(t.analytics_.RequestCount(), 0u);
     },
     {kNumberKey}},
    {"NumbersInTheFirstLaunchConfig", nullptr,
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(WideNumber(101), Number(301), nullptr);
         return t.FirstLaunch(&config);
     },
     1,
     [](BadInput &t) {
         // Entry 301 is the text with a space, "category unknown", and the null version arrives
         // empty. The answered event also leaves the mark, a DWORD of 1.
         ASSERT_EQ(t.Hits().size(), 1u);
         EXPECT_EQ(BodyParam(t.Hits()[0], "ea"), "SCA_FIRSTRUN");
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "category%20unknown");
         EXPECT_EQ(BodyParam(t.Hits()[0], "av"), "");
         EXPECT_EQ(testreg::ReadDword(kNumberKey + L"\\Info\\Data", L"doneFirstLaunch"), 1u);
     },
     {kNumberKey}},
    {"NumbersInTheResendConfig",
     [](BadInput &) {
         // A post queued before the call. Its category and action come from the registry, so the
         // null name and unresolved version in the configuration do not keep it from being resent.
         const std::wstring post = kNumberKey + L"\\Info\\Data\\Pending1";
         ASSERT_TRUE(testreg::WriteDword(post, L"destination", 0));
         ASSERT_TRUE(testreg::WriteString(post, L"category", L"c"));
         ASSERT_TRUE(testreg::WriteString(post, L"action", L"queued"));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(WideNumber(101), nullptr, Number(65535));
         return t.Resend(&config);
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         EXPECT_EQ(BodyParam(t.Hits()[0], "ea"), "queued");
         // An answered post is deleted, which leaves no subkey.
         EXPECT_TRUE(testreg::SubKeys(kNumberKey + L"\\Info\\Data").empty());
     },
     {kNumberKey}},

    // ---- the number of custom pairs
    {"PairCountZeroOrNegativeReadsNoArray", nullptr,
     [](BadInput &t) {
         int results[3];
         int i = 0;
         // INT_MIN is the extreme case: it has no positive counterpart in an int and becomes a
         // huge count when converted to unsigned.
         for (int count : {0, -1, INT_MIN}) {
             ReportingConfig config = BadInput::Config(kKey.c_str());
             config.pairCount = count;
             // Not null on purpose: a null array might be skipped by a null check, whereas this
             // address shows that the count alone keeps the arrays from being read.
             config.dimensionValues = NeverRead();
             config.metricValues = NeverRead();
             results[i++] = t.Analytics("a", "b", &config);
         }
         return Agreed({results[0], results[1], results[2]});
     },
     1,
     [](BadInput &t) {
         // One event for each count. The tail must be "" and not "<no ds>", so the marker is there
         // with nothing behind it.
         ASSERT_EQ(t.Hits().size(), 3u);
         for (const std::string &hit : t.Hits()) EXPECT_EQ(BodyTail(hit), "");
     },
     {kKey}},
    {"ThousandPairs", nullptr,
     [](BadInput &t) {
         std::vector<std::string> dimensions, metrics;
         for (int i = 1; i <= 1000; ++i) {
             dimensions.push_back("d" + std::to_string(i));
             // The space makes each metric need encoding: pair 1 ends as "&cd1=d1&cm1=m%201".
             metrics.push_back("m " + std::to_string(i));
         }
         // Pointers are taken only after both string vectors are complete. A growing vector moves
         // its strings, and short strings keep their text inside the object, so earlier pointers
         // would dangle.
         std::vector<const char *> dimensionTexts, metricTexts;
         for (int i = 0; i < 1000; ++i) {
             dimensionTexts.push_back(dimensions[i].c_str());
             metricTexts.push_back(metrics[i].c_str());
         }
         ReportingConfig config = BadInput::Config(kKey.c_str());
         config.pairCount = 1000;
         config.dimensionValues = dimensionTexts.data();
         config.metricValues = metricTexts.data();
         return t.Analytics("a", "b", &config);
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         std::string pairs;
         for (int i = 1; i <= 1000; ++i) {
             const std::string n = std::to_string(i);
             pairs += "&cd" + n + "=d" + n + "&cm" + n + "=m%20" + n;
         }
         // Compares inside EXPECT_TRUE so that a failure prints the short message and not two
         // texts of a thousand pairs.
         EXPECT_TRUE(BodyTail(t.Hits()[0]) == pairs) << "pairs missing, out of order or altered";
     },
     {kKey}},

    // ---- key paths
    {"EmptyKeyPathInEveryApplicationExport", nullptr,
     [](BadInput &t) {
         int result = 1;
         // The cast gives both elements one type, which the deduction of the braced list requires.
         for (const wchar_t *key : {L"", static_cast<const wchar_t *>(nullptr)}) {
             ReportingConfig config = BadInput::Config(key);
             // Set again in each round, because the previous round leaves the peer closing its
             // connections.
             t.analytics_.SetDefault(PeerReply::Status(200));
             const int delivered = t.Analytics("a", "b", &config);
             t.analytics_.SetDefault(PeerReply::Close());
             // The running result is part of the list, so a mismatch in the first round survives
             // the second: once it is -1, the outcome can only be -1.
             result = Agreed({result, delivered, t.Analytics("c", "d", &config),
                              t.Conversion("A1", &config), t.FirstLaunch(&config), t.Resend(&config)});
         }
         return result;
     },
     1,
     [](BadInput &t) {
         // Only the two events of each round go out; nothing is stored, not even when unanswered.
         ASSERT_EQ(t.Hits().size(), 4u);
         for (const std::string &hit : t.Hits()) EXPECT_EQ(BodyParam(hit, "an"), "unknown");
         EXPECT_EQ(t.conversion_.RequestCount(), 0u);
     },
     {}},
    {"KeyNameOver255Characters",
     [](BadInput &) {
         // Confirms the premise on the running system. The attempt comes before the first
         // snapshot.
         HKEY key = nullptr;
         ASSERT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, kOverlongNameKey.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                   ERROR_SUCCESS)
             << "the registry takes a key name of 300 characters";
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kOverlongNameKey.c_str());
         const int delivered = t.Analytics("a", "b", &config);
         t.analytics_.SetDefault(PeerReply::Close());
         const int unanswered = t.Analytics("c", "d", &config);
         // Answers again from here on, so the second first-launch event is due to the mark that
         // cannot be stored and not to a missing reply.
         t.analytics_.SetDefault(PeerReply::Status(200));
         return Agreed({delivered, unanswered, t.Conversion("A1", &config), t.FirstLaunch(&config),
                        t.FirstLaunch(&config), t.Resend(&config)});
     },
     1,
     [](BadInput &t) {
         // The key cannot be made: the caller's name and version go out, a new identifier each
         // time, nothing is queued, the gate stays closed and the first launch cannot be marked.
         const std::vector<std::string> hits = t.Hits();
         // In call order: "a", the unanswered "c", then two first launches. The conversion and the
         // resend add none, which makes four.
         ASSERT_EQ(hits.size(), 4u);
         EXPECT_EQ(BodyParam(hits[0], "an"), "App");
         EXPECT_EQ(BodyParam(hits[0], "av"), "1.0");
         EXPECT_EQ(BodyParam(hits[0], "el"), "ESD01");
         EXPECT_EQ(BodyParam(hits[2], "ea"), "SCA_FIRSTRUN");
         EXPECT_EQ(BodyParam(hits[3], "ea"), "SCA_FIRSTRUN");
         EXPECT_NE(BodyParam(hits[0], "cid"), BodyParam(hits[2], "cid"));
         EXPECT_NE(BodyParam(hits[2], "cid"), BodyParam(hits[3], "cid"));
         EXPECT_EQ(t.conversion_.RequestCount(), 0u);
     },
     {}},
    {"KeyPathOver255CharactersInShortNames", nullptr,
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kDeepKey.c_str());
         const int delivered = t.Analytics("a", "b", &config);
         // The first event is answered and stores the identifier; from here the peer closes, so
         // the second event has to be queued.
         t.analytics_.SetDefault(PeerReply::Close());
         return Agreed({delivered, t.Analytics("queued", "d", &config)});
     },
     1,
     [](BadInput &t) {
         // Guards the premise of the case should the constant be edited; its length is 433 now.
         ASSERT_GT(kDeepKey.size(), 255u);
         const std::wstring data = kDeepKey + L"\\Info\\Data";
         EXPECT_EQ(testreg::ReadString(data, L"install.name"), L"App");
         ASSERT_EQ(t.Hits().size(), 2u);
         EXPECT_EQ(Wide(BodyParam(t.Hits()[0], "cid")), testreg::ReadString(data, L"GA.install.cid"));
         // The second event reuses the identifier that the first one stored, unlike the case
         // above, where nothing can be stored.
         EXPECT_EQ(BodyParam(t.Hits()[1], "cid"), BodyParam(t.Hits()[0], "cid"));
         EXPECT_EQ(testreg::ReadString(data + L"\\Pending1", L"action"), L"queued");
     },
     {L"Software\\Acme"}},
    {"ReadOnlyProductKey", ArrangeReadOnlyProduct,
     [](BadInput &t) {
         // Neither value may appear in a request: the stored "Stored" and "9" take precedence.
         ReportingConfig config = BadInput::Config(kKey.c_str(), "Other", "2");
         const int delivered = t.Analytics("a", "b", &config);
         t.analytics_.SetDefault(PeerReply::Close());
         const int unanswered = t.Analytics("lost", "b", &config);
         // With answers restored, the repeated first launches and resends come from refused writes
         // and deletions, not from lost replies.
         t.analytics_.SetDefault(PeerReply::Status(200));
         return Agreed({delivered, unanswered, t.Conversion("SCA_TEST", &config),
                        t.FirstLaunch(&config), t.FirstLaunch(&config), t.Resend(&config),
                        t.Resend(&config)});
     },
     1,
     [](BadInput &t) {
         // Everything stored is used; nothing can be stored: the unanswered event is lost, the
         // first launch is sent at every call, and the post that cannot be deleted is resent at
         // every call.
         const std::vector<std::string> hits = t.Hits();
         // Two events, two first launches and two resends of Pending1. The lost event was not
         // queued, or each resend would have sent a second post.
         ASSERT_EQ(hits.size(), 6u);
         for (const std::string &hit : hits) {
             EXPECT_EQ(BodyParam(hit, "an"), "Stored");
             EXPECT_EQ(BodyParam(hit, "av"), "9");
             EXPECT_EQ(BodyParam(hit, "cid"), "cid-ro");
             EXPECT_EQ(BodyParam(hit, "el"), "IRONRO");
         }
         EXPECT_EQ(BodyParam(hits[1], "ea"), "lost");
         EXPECT_EQ(BodyParam(hits[2], "ea"), "SCA_FIRSTRUN");
         EXPECT_EQ(BodyParam(hits[3], "ea"), "SCA_FIRSTRUN");
         EXPECT_EQ(BodyParam(hits[4], "ea"), "queued");
         EXPECT_EQ(BodyParam(hits[4], "ec"), "old");
         EXPECT_EQ(BodyParam(hits[5], "ea"), "queued");
         ASSERT_EQ(t.Conversions().size(), 1u);
         EXPECT_EQ(BodyParam(t.Conversions()[0], "clickid"), "code-ro");
         EXPECT_EQ(BodyParam(t.Conversions()[0], "conv_type"), "SCA_TEST");
     },
     {}},
    {"ReadOnlyProductKeyInTheCustomActions", ArrangeReadOnlyProduct,
     [](BadInput &t) {
         // As the checks of the action cases show, the second field is the name, the fourth the
         // key path, the fifth the code and the sixth the label. The last field "full" selects
         // "SCA_UNINSTALL_FULL". Name, code and label differ from the stored ones, so each report
         // reveals its source.
         const std::wstring data = L"1|NewName|2|" + kKey + L"|newcode|IRONNEW|full";
         return Agreed({t.Action(true, data), t.Action(false, data)});
     },
     0,
     [](BadInput &t) {
         // The installation's own code and label hold for its reports, though they cannot be
         // stored; the removal reports with what is stored.
         ASSERT_EQ(t.Conversions().size(), 2u);
         EXPECT_EQ(BodyParam(t.Conversions()[0], "clickid"), "newcode");
         EXPECT_EQ(BodyParam(t.Conversions()[0], "conv_type"), "SCA_INSTALL");
         EXPECT_EQ(BodyParam(t.Conversions()[1], "clickid"), "code-ro");
         EXPECT_EQ(BodyParam(t.Conversions()[1], "conv_type"), "SCA_UNINSTALL");
         ASSERT_EQ(t.Hits().size(), 2u);
         // The stored name wins even during the installation, while the label in the next check
         // comes from the action data.
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "Stored");
         EXPECT_EQ(BodyParam(t.Hits()[0], "el"), "IRONNEW");
         EXPECT_EQ(BodyParam(t.Hits()[1], "ea"), "SCA_UNINSTALL_FULL");
         EXPECT_EQ(BodyParam(t.Hits()[1], "el"), "IRONRO");
     },
     {}},

    // ---- registry data that the DLL did not write
    {"ForeignValuesAreReadAsTheirBytes",
     [](BadInput &) {
         const DWORD ab = 0x00420041;  // the bytes of L"AB"
         ASSERT_TRUE(testreg::WriteRaw(kData, L"install.name", REG_DWORD, &ab, 4));
         // Five bytes make two whole UTF-16 units, '9' and '.', so the version reads as "9." and
         // the 'x' is dropped.
         const char version[] = {'9', 0, '.', 0, 'x'};  // an odd length: the last byte is no unit
         ASSERT_TRUE(testreg::WriteRaw(kData, L"install.version", REG_BINARY, version, 5));
         ASSERT_TRUE(WriteText(kData, L"GA.install.cid", REG_SZ, L"cid-nzX", 6));  // no terminating zero
         // The explicit length 12 keeps the embedded zeros, which a plain literal would cut at the
         // first one. With the closing zero 13 units are written, and the label reads up to the
         // first zero: "IRON".
         ASSERT_TRUE(WriteText(kData, L"install.dist", REG_MULTI_SZ, std::wstring(L"IRON\0second\0", 12), 13));
         // Eight characters and the zero. The text must arrive as written, with no environment
         // expansion despite its type.
         ASSERT_TRUE(WriteText(kData, L"IS.install.code", REG_EXPAND_SZ, L"code-%x%", 9));
         const ULONGLONG testing = 1;  // eight bytes: no DWORD
         ASSERT_TRUE(testreg::WriteRaw(kMakerKey, L"LCEnableTesting", REG_QWORD, &testing, 8));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         return Agreed({t.Analytics("a", "b", &config), t.Conversion("T1", &config)});
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "AB");
         EXPECT_EQ(BodyParam(t.Hits()[0], "av"), "9.");
         EXPECT_EQ(BodyParam(t.Hits()[0], "cid"), "cid-nz");
         EXPECT_EQ(BodyParam(t.Hits()[0], "el"), "IRON");
         // The eight-byte switch does not count, so the production identifier is used. The next
         // case shows four non-zero bytes that do count, though their type is REG_SZ.
         EXPECT_EQ(BodyParam(t.Hits()[0], "tid"), TEST_PRODUCTION_TRACKING_ID);
         ASSERT_EQ(t.Conversions().size(), 1u);
         EXPECT_EQ(BodyParam(t.Conversions()[0], "clickid"), "code-%x%");
         EXPECT_EQ(BodyParam(t.Conversions()[0], "conv_type"), "T1");
     },
     {}},  // every value counted as stored: nothing is rewritten
    {"EmptyForeignValuesCountAsNone",
     [](BadInput &) {
         // The value starts with a zero unit, so it reads as empty whatever follows it.
         ASSERT_TRUE(WriteText(kData, L"install.name", REG_SZ, std::wstring(L"\0abc", 4), 5));
         ASSERT_TRUE(testreg::WriteRaw(kData, L"install.version", REG_BINARY, "", 0));
         const DWORD zero = 0;
         // Four zero bytes are two zero units: an empty text, not the digit 0.
         ASSERT_TRUE(testreg::WriteRaw(kData, L"GA.install.cid", REG_DWORD, &zero, 4));
         // A single byte is less than one UTF-16 unit, so no text is left and the label falls back
         // to "ESD01".
         ASSERT_TRUE(testreg::WriteRaw(kData, L"install.dist", REG_BINARY, "I", 1));
         ASSERT_TRUE(WriteText(kMakerKey, L"LCEnableTesting", REG_SZ, L"1", 2));  // four bytes, not zero
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         return t.Analytics("a", "b", &config);
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         const std::string hit = t.Hits()[0];
         EXPECT_EQ(BodyParam(hit, "an"), "App");
         EXPECT_EQ(BodyParam(hit, "av"), "1.0");
         EXPECT_EQ(BodyParam(hit, "el"), "ESD01");
         EXPECT_EQ(BodyParam(hit, "tid"), TEST_TESTING_TRACKING_ID);
         // 36 characters is the length of a GUID in text form with its hyphens and without braces.
         EXPECT_EQ(BodyParam(hit, "cid").size(), 36u);
         std::string bytes;
         DWORD type = 0;
         ASSERT_TRUE(testreg::ReadRaw(kData, L"GA.install.cid", &bytes, &type));
         // The new identifier replaces the DWORD together with its type, so later calls find an
         // ordinary string.
         EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
         EXPECT_EQ(Wide(BodyParam(hit, "cid")), testreg::ReadString(kData, L"GA.install.cid"));
         ASSERT_TRUE(testreg::ReadRaw(kData, L"install.name", &bytes, &type));
         EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
         // "App" in UTF-16 with its terminating zero: four units, eight bytes. The length is given
         // because the literal contains zeros.
         EXPECT_EQ(bytes, std::string("A\0p\0p\0\0\0", 8));
         EXPECT_EQ(testreg::ReadString(kData, L"install.version"), L"1.0");
         // The label is only read: the odd value stays as it was.
         ASSERT_TRUE(testreg::ReadRaw(kData, L"install.dist", &bytes, &type));
         EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
         EXPECT_EQ(bytes, "I");
     },
     {kData}},
    {"MegabyteValues",
     [](BadInput &) {
         // 524287 characters and the terminating zero fill exactly 1 MiB. The identifier below has
         // 524288 characters and no zero, so it covers the same size without a terminator.
         const std::wstring name(512 * 1024 - 1, L'n');
         ASSERT_TRUE(WriteText(kData, L"install.name", REG_SZ, name, name.size() + 1));
         const std::wstring cid(512 * 1024, L'c');
         ASSERT_TRUE(testreg::WriteRaw(kData, L"GA.install.cid", REG_BINARY, cid.data(), 1024 * 1024));
         // Zeros alone read as an empty version, as no first-launch mark and as testing switched
         // off, even at this size.
         const std::string zeros(1024 * 1024, '\0');
         ASSERT_TRUE(testreg::WriteRaw(kData, L"install.version", REG_BINARY, zeros.data(), 1024 * 1024));
         ASSERT_TRUE(testreg::WriteRaw(kData, L"doneFirstLaunch", REG_BINARY, zeros.data(), 1024 * 1024));
         ASSERT_TRUE(testreg::WriteRaw(kMakerKey, L"LCEnableTesting", REG_BINARY, zeros.data(), 1024 * 1024));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         return Agreed({t.Analytics("a", "b", &config), t.FirstLaunch(&config)});
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 2u);
         for (const std::string &hit : t.Hits()) {
             // EXPECT_TRUE again, to keep half a million characters out of the failure output.
             EXPECT_TRUE(BodyParam(hit, "an") == std::string(512 * 1024 - 1, 'n'));
             EXPECT_TRUE(BodyParam(hit, "cid") == std::string(512 * 1024, 'c'));
             EXPECT_EQ(BodyParam(hit, "av"), "1.0");
             EXPECT_EQ(BodyParam(hit, "tid"), TEST_PRODUCTION_TRACKING_ID);
         }
         EXPECT_EQ(BodyParam(t.Hits()[1], "ea"), "SCA_FIRSTRUN");
         // The mark that reads as none was replaced; the version that reads as empty too.
         EXPECT_EQ(testreg::ReadDword(kData, L"doneFirstLaunch"), 1u);
         EXPECT_EQ(testreg::ReadString(kData, L"install.version"), L"1.0");
         std::string bytes;
         ASSERT_TRUE(testreg::ReadRaw(kData, L"install.name", &bytes));
         // The two long values were in use, so they must not be shortened or rewritten.
         EXPECT_EQ(bytes.size(), 1024u * 1024u);
         ASSERT_TRUE(testreg::ReadRaw(kData, L"GA.install.cid", &bytes));
         EXPECT_EQ(bytes.size(), 1024u * 1024u);
     },
     {kData}},
    {"FirstLaunchMarkOfEightBytes",
     [](BadInput &) {
         // Holds 1, but in eight bytes, so it does not count as a mark. The first call sends the
         // event and replaces the value with a DWORD; the second finds that and sends nothing,
         // which leaves one request for two calls.
         const ULONGLONG done = 1;
         ASSERT_TRUE(testreg::WriteRaw(kData, L"doneFirstLaunch", REG_QWORD, &done, 8));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         return Agreed({t.FirstLaunch(&config), t.FirstLaunch(&config)});
     },
     1,
     [](BadInput &t) {
         ASSERT_EQ(t.Hits().size(), 1u);
         EXPECT_EQ(BodyParam(t.Hits()[0], "ea"), "SCA_FIRSTRUN");
         std::string bytes;
         DWORD type = 0;
         ASSERT_TRUE(testreg::ReadRaw(kData, L"doneFirstLaunch", &bytes, &type));
         EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
         EXPECT_EQ(bytes, std::string("\1\0\0\0", 4));
     },
     {kData}},
    {"FirstLaunchMarkAsText",
     [](BadInput &) {
         // Four bytes that are not all zero count as a mark, though the text says "0". Name and
         // version are stored as well, so the call has no missing value to fill in and the empty
         // mayChange list holds.
         ASSERT_TRUE(WriteText(kData, L"doneFirstLaunch", REG_SZ, L"0", 2));  // the bytes 30 00 00 00
         ASSERT_TRUE(testreg::WriteString(kData, L"install.name", L"App"));
         ASSERT_TRUE(testreg::WriteString(kData, L"install.version", L"1.0"));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         return t.FirstLaunch(&config);
     },
     1, ExpectNothingSent, {}},
    {"ForeignPendingPosts",
     [](BadInput &) {
         // Builds the path of one queued post: post(1) is kData followed by "\Pending1".
         const auto post = [](int n) { return kData + L"\\Pending" + std::to_wstring(n); };
         const DWORD zero = 0, one = 1, ab = 0x00620061;
         const ULONGLONG wideZero = 0;
         // The size of the destination decides, not its type: four zero bytes marked REG_BINARY
         // still mean the analytics peer.
         ASSERT_TRUE(testreg::WriteRaw(post(1), L"destination", REG_BINARY, &zero, 4));
         ASSERT_TRUE(testreg::WriteRaw(post(1), L"category", REG_DWORD, &ab, 4));
         ASSERT_TRUE(WriteText(post(1), L"action", REG_SZ, L"act-aX", 5));  // no terminating zero
         // Eight bytes are not accepted as a destination, and the text "0" in Pending3 reads as
         // 0x30, which is not 0. Neither post is sent, yet both keys are gone afterwards.
         ASSERT_TRUE(testreg::WriteRaw(post(2), L"destination", REG_QWORD, &wideZero, 8));
         ASSERT_TRUE(testreg::WriteString(post(2), L"action", L"act-b"));
         ASSERT_TRUE(WriteText(post(3), L"destination", REG_SZ, L"0", 2));
         ASSERT_TRUE(testreg::WriteString(post(3), L"action", L"act-c"));
         ASSERT_TRUE(testreg::WriteDword(post(4), L"destination", 0));
         const std::wstring big(512 * 1024 - 1, L'a');
         ASSERT_TRUE(WriteText(post(4), L"action", REG_SZ, big, big.size() + 1));
         // The three bytes hold one whole unit, "x", and an odd byte that is dropped.
         ASSERT_TRUE(testreg::WriteRaw(post(4), L"category", REG_BINARY, "x\0y", 3));
         ASSERT_TRUE(testreg::WriteDword(post(5), L"destination", 0));
         ASSERT_TRUE(WriteText(post(5), L"action", REG_MULTI_SZ, std::wstring(L"first\0second\0", 13), 14));
         // An empty category is sent as "unknown", and so are the action that starts with a zero
         // and the absent category of Pending6.
         ASSERT_TRUE(testreg::WriteRaw(post(5), L"category", REG_BINARY, "", 0));
         ASSERT_TRUE(testreg::WriteDword(post(6), L"destination", 0));
         ASSERT_TRUE(WriteText(post(6), L"action", REG_SZ, std::wstring(L"\0hidden", 7), 8));
         ASSERT_TRUE(testreg::WriteDword(post(7), L"destination", 0));
         ASSERT_TRUE(testreg::WriteString(post(7), L"category", L"c"));
         ASSERT_TRUE(testreg::WriteString(post(7), L"action", L"act-g"));
         ASSERT_TRUE(testreg::CreateKey(post(7) + L"\\Child"));  // a key with subkeys cannot be deleted
         ASSERT_TRUE(testreg::WriteRaw(post(8), L"destination", REG_DWORD, &one, 4));
         ASSERT_TRUE(testreg::WriteString(post(8), L"action", L"SCA_INSTALL"));  // the gate is closed
         ASSERT_TRUE(testreg::WriteDword(post(9), L"destination", 0));
         // Two whole units, "od", and a dropped byte. The category below stays unexpanded and
         // arrives percent-encoded as "%25PATH%25".
         ASSERT_TRUE(testreg::WriteRaw(post(9), L"action", REG_BINARY, "o\0d\0d", 5));
         ASSERT_TRUE(WriteText(post(9), L"category", REG_EXPAND_SZ, L"%PATH%", 7));
     },
     [](BadInput &t) {
         ReportingConfig config = BadInput::Config(kKey.c_str());
         // The second call shows what the first one left behind: only the post whose key could not
         // be deleted goes out again.
         return Agreed({t.Resend(&config), t.Resend(&config)});
     },
     1,
     [](BadInput &t) {
         // Each request becomes "category / action", with an action of more than 100 characters
         // shown by its length: 512 * 1024 - 1 gives "<524287 a>".
         std::vector<std::string> sent;
         for (const std::string &hit : t.Hits())
             sent.push_back(BodyParam(hit, "ec") + " / " +
                            (BodyParam(hit, "ea").size() > 100 ? "<" + std::to_string(BodyParam(hit, "ea").size()) + " a>"
                                                               : BodyParam(hit, "ea")));
         // Sorted because the case checks which posts were sent and how often, not their order.
         std::sort(sent.begin(), sent.end());
         // Pending7 stays and is sent again by the second call.
         const std::vector<std::string> expected = {
             "%25PATH%25 / od", "ab / act-a", "c / act-g", "c / act-g", "unknown / first",
             "unknown / unknown", "x / <524287 a>"};
         EXPECT_EQ(sent, expected);
         EXPECT_EQ(t.conversion_.RequestCount(), 0u);
         // Pending2, Pending3 and Pending8 are deleted although nothing was sent for them.
         EXPECT_EQ(testreg::SubKeys(kData), std::vector<std::wstring>{L"Pending7"});
         EXPECT_EQ(testreg::ReadString(kData + L"\\Pending7", L"action"), L"act-g");
         EXPECT_EQ(testreg::SubKeys(kData + L"\\Pending7"), std::vector<std::wstring>{L"Child"});
     },
     {kData}},

    // ---- "CustomActionData" and installer handles
    {"CustomActionDataWithMissingFields", nullptr,
     [](BadInput &t) { return Agreed({t.Action(true, L"1|App"), t.Action(false, L"1")}); },
     0,
     [](BadInput &t) {
         // No key path: the events go out without stored values, and no conversion without a code.
         ASSERT_EQ(t.Hits().size(), 2u);
         // "1|App" ends before the key path, so the name it does contain is not used. An uninstall
         // whose last field is missing reports "SCA_UNINSTALL_TRIAL".
         EXPECT_EQ(BodyParam(t.Hits()[0], "ea"), "SCA_INSTALL");
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "unknown");
         EXPECT_EQ(BodyParam(t.Hits()[1], "ea"), "SCA_UNINSTALL_TRIAL");
         EXPECT_EQ(t.conversion_.RequestCount(), 0u);
     },
     {}},
    {"CustomActionDataWithoutInstallValues", nullptr,
     [](BadInput &t) { return t.Action(true, L"1|A|2|" + kKey); },
     0,
     [](BadInput &t) {
         // Here the key path is present, so the name "A" is used. With no label the report carries
         // "ESD01".
         ASSERT_EQ(t.Hits().size(), 1u);
         EXPECT_EQ(BodyParam(t.Hits()[0], "an"), "A");
         EXPECT_EQ(BodyParam(t.Hits()[0], "el"), "ESD01");
         EXPECT_EQ(t.conversion_.RequestCount(), 0u);
         // A missing code is not stored as an empty value: the value must not exist at all.
         EXPECT_FALSE(testreg::ValueExists(kData, L"IS.install.code"));
         EXPECT_EQ(testreg::ReadString(kData, L"install.dist"), L"");
     },
     {kKey}},
    {"CustomActionDataOf255Characters", nullptr,
     [](BadInput &t) {
         // The part before the padding has 40 characters, so 215 times 'e' brings the data to
         // exactly 255, the longest length these cases show being processed.
         std::wstring data = L"1|App|1|" + kKey + L"|code|IRON|";
         data += std::wstring(255 - data.size(), L'e');
         return t.Action(true, data);
     },
     0,
     [](BadInput &t) {
         EXPECT_EQ(t.Hits().size(), 1u);
         ASSERT_EQ(t.Conversions().size(), 1u);
         EXPECT_EQ(BodyParam(t.Conversions()[0], "clickid"), "code");
     },
     {kKey}},
    {"CustomActionDataOver255Characters", nullptr,
     [](BadInput &t) {
         std::wstring data = L"1|App|1|" + kKey + L"|code|IRON|";
         // Pads the same 40 characters to 1000. The data is then ignored as a whole, not cut:
         // nothing is sent or stored, and both actions still return 0.
         data += std::wstring(1000 - data.size(), L'e');
         return Agreed({t.Action(true, data), t.Action(false, data)});
     },
     0, ExpectNothingSent, {}},
    {"InvalidInstallerHandles", nullptr,
     [](BadInput &t) {
         // The package carries complete data, so only the handle can explain why nothing is sent.
         EXPECT_EQ(t.package_->SetProperty(L"CustomActionData", L"1|App|1|" + kKey + L"|code|IRON|"),
                   ERROR_SUCCESS);
         // Two real handles of the wrong kind, a record and a database, beside the three made-up
         // numbers: they are open but do not belong to an installation.
         const MSIHANDLE record = MsiCreateRecord(1);
         const MSIHANDLE database = MsiGetActiveDatabase(t.package_->Handle());
         EXPECT_NE(record, 0u);
         EXPECT_NE(database, 0u);
         // Starts at the expected 0, so that the first Agreed below compares real results with it
         // and any other value turns the result into -1.
         int result = 0;
         for (MSIHANDLE handle : {MSIHANDLE{0xDEADBEEF}, MSIHANDLE{0x7FFFFFFF}, MSIHANDLE{0xFFFFFFFF},
                                  record, database}) {
             result = Agreed({result, static_cast<int>(t.Install(handle)),
                              static_cast<int>(t.Uninstall(handle))});
         }
         // Both handles were opened here and must be closed here, after their last use in the
         // loop.
         MsiCloseHandle(database);
         MsiCloseHandle(record);
         return result;
     },
     0, ExpectNothingSent, {}},
};

// Runs one row of the table. The registry comparison applies to every row, so a case without its
// own check still proves that the call wrote nothing outside mayChange.
TEST_P(BadInput, GivesItsResultAndTouchesOnlyWhatItMay) {
    const BadInputCase &c = GetParam();
    if (c.arrange != nullptr) c.arrange(*this);
    // A failed ASSERT inside arrange leaves only that function. This stops the test before a call
    // on a half-prepared registry.
    ASSERT_FALSE(HasFatalFailure());
    const RegistrySnapshot before = TakeRegistrySnapshot();
    // EXPECT, so a wrong result still lets the registry comparison and the check run and add their
    // details.
    EXPECT_EQ(c.call(*this), c.expected);
    // The second snapshot is taken before check runs, so it covers the call alone.
    const std::vector<std::string> changes = RegistryChanges(before, TakeRegistrySnapshot(), c.mayChange);
    std::string listed;
    for (const std::string &change : changes) listed += "\n  " + change;
    EXPECT_TRUE(changes.empty()) << "changed what it must not:" << listed;
    if (c.check != nullptr) c.check(*this);
}

// Each row becomes a test of its own, named after the case. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInputCase> &info) { return info.param.name; });

}  // namespace
