// The install values and the client identifier as the hits carry them and the registry keeps them.
#include <gtest/gtest.h>

#include "tests/support/ReportingFixture.h"

namespace {

// Sends events to a local peer and checks the same install values from two sides: as parameters of
// the request body and as values under the data key. A test first stores what it wants found
// there, then calls Hit and reads the returned request with BodyParam. The peer is a member, so it
// listens before the first send and its list of requests grows over a whole test. SetUp stops a
// test whose peer cannot listen, since it could not tell a wrong request from none.
class InstallValues : public ReportingTest {
protected:
    void SetUp() override { ASSERT_TRUE(peer_.Listening()); }
    // Sends one event and gives the request the peer received.
    std::string Hit(const char *name, const char *version) {
        const ReportingConfig config = Config(productKey_.c_str(), name, version);
        EXPECT_EQ(send_("a", "b", &config), 1);
        // The last request is the one just sent; an empty string stands for no request, so that
        // the parameter checks fail instead of reading from an empty list.
        return peer_.Requests().empty() ? std::string() : peer_.Requests().back();
    }
    LoopbackPeer peer_{TEST_ANALYTICS_HOST};
    decltype(fnSendGoogleAnalytics) *send_ = QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics);
};

TEST_F(InstallValues, StoredNameAndVersionWinOverTheCallers) {
    ASSERT_TRUE(testreg::WriteString(dataKey_, L"install.name", L"Stored"));
    ASSERT_TRUE(testreg::WriteString(dataKey_, L"install.version", L"9.9"));
    // Both arguments differ from the stored values, so a mix-up in either direction shows in the
    // hit or in the registry.
    const std::string request = Hit("Other", "1.0");
    EXPECT_EQ(BodyParam(request, "an"), "Stored");
    EXPECT_EQ(BodyParam(request, "av"), "9.9");
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.name"), L"Stored");
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.version"), L"9.9");
}

TEST_F(InstallValues, CallersValuesAreStoredWhenNoneIs) {
    const std::string request = Hit("App", "1.0");
    EXPECT_EQ(BodyParam(request, "an"), "App");
    EXPECT_EQ(BodyParam(request, "av"), "1.0");
    std::string bytes;
    DWORD type = 0;
    ASSERT_TRUE(testreg::ReadRaw(dataKey_, L"install.name", &bytes, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Three UTF-16 characters and the final zero make 4 * 2 = 8 bytes. The length is given because
    // the literal has zeros inside.
    EXPECT_EQ(bytes, std::string("A\0p\0p\0\0\0", 8));
}

TEST_F(InstallValues, EmptyCallerNameIsStoredEmptyAndReplacedLater) {
    EXPECT_EQ(BodyParam(Hit(nullptr, ""), "an"), "");
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.name"), L"");
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.version"), L"");
    // A stored empty name does not count as a name: the next caller's value is used and takes its
    // place.
    EXPECT_EQ(BodyParam(Hit("Later", "2"), "an"), "Later");
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.name"), L"Later");
}

TEST_F(InstallValues, OnlyTheMissingValueIsWritten) {
    // The four bytes are "St" in UTF-16. The hit must still carry "St", although the type is not
    // REG_SZ and nothing ends the text.
    ASSERT_TRUE(testreg::WriteRaw(dataKey_, L"install.name", REG_BINARY, "S\0t\0", 4));  // no final zero
    const std::string request = Hit("Other", "3.1");
    EXPECT_EQ(BodyParam(request, "an"), "St");
    EXPECT_EQ(BodyParam(request, "av"), "3.1");
    DWORD type = 0;
    ASSERT_TRUE(testreg::ReadRaw(dataKey_, L"install.name", nullptr, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY)) << "the stored name is left as it was";
    EXPECT_EQ(testreg::ReadString(dataKey_, L"install.version"), L"3.1");
}

TEST_F(InstallValues, DistributionLabelIsTheEventLabel) {
    struct Case {
        const wchar_t *stored;  // null: none stored
        const char *label;
    };
    // The row without a stored label comes first, because a label stored in one round is still
    // there in the next. A missing and an empty label give the same default, and the space in the
    // third is sent as %20.
    const Case cases[] = {{nullptr, "ESD01"}, {L"", "ESD01"}, {L"IRON src", "IRON%20src"}};
    for (const Case &c : cases) {
        if (c.stored != nullptr) ASSERT_TRUE(testreg::WriteString(dataKey_, L"install.dist", c.stored));
        EXPECT_EQ(BodyParam(Hit("a", "b"), "el"), c.label);
    }
}

TEST_F(InstallValues, ClientIdIsMadeOnceAndKept) {
    const std::string first = BodyParam(Hit("a", "b"), "cid");
    EXPECT_EQ(first.size(), 36u);
    // Widening character by character is enough here, as the identifier is plain ASCII.
    EXPECT_EQ(testreg::ReadString(dataKey_, L"GA.install.cid"), std::wstring(first.begin(), first.end()));
    EXPECT_EQ(BodyParam(Hit("a", "b"), "cid"), first);
}

TEST_F(InstallValues, StoredClientIdIsUsedAsItIsUnlessEmpty) {
    ASSERT_TRUE(testreg::WriteString(dataKey_, L"GA.install.cid", L"not-a-uuid"));
    EXPECT_EQ(BodyParam(Hit("a", "b"), "cid"), "not-a-uuid");
    // Empty is treated like missing: a new identifier is made, sent and stored over the empty one.
    ASSERT_TRUE(testreg::WriteString(dataKey_, L"GA.install.cid", L""));
    const std::string made = BodyParam(Hit("a", "b"), "cid");
    EXPECT_EQ(made.size(), 36u);
    EXPECT_EQ(testreg::ReadString(dataKey_, L"GA.install.cid"), std::wstring(made.begin(), made.end()));
}

TEST_F(InstallValues, MakerKeyExistsAfterACallWithNoValues) {
    Hit("a", "b");
    EXPECT_TRUE(testreg::KeyExists(L"Software\\Tarvel Systems"));
    // ValueNames lists values and not subkeys, so the product's own keys below do not disturb this
    // check.
    EXPECT_TRUE(testreg::ValueNames(L"Software\\Tarvel Systems").empty());
}

}  // namespace
