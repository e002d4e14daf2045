// fnSendIronSource from the built DLL to the bytes a peer receives.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/ReferenceSha1.h"
#include "tests/support/ReportingFixture.h"

namespace {

// Builds the request that a conversion report must produce, and the tests compare it with the
// bytes that the peer received. The signature is the SHA-1 of the key followed by the body text,
// so the key takes part in the hash but not in the request. The type is passed twice because the
// signed bytes and the bytes on the wire can differ. Admit stores the label and code without which
// nothing is sent, so it has to come before Send. A test that expects a delivery also needs its
// peer first, since a report without an answer goes to the pending queue.
std::string ExpectedConversion(const std::string &clickId, const std::string &typeAsSent,
                               const std::string &typeOnWire) {
    const std::string signedText = std::string(TEST_CONVERSION_KEY) + "AC=tarvel_systems&clickid=" +
                                   clickId + "&conv_type=" + typeAsSent;
    return ExpectedRequest(TEST_CONVERSION_HOST, "/?psh=" + ReferenceSha1(signedText),
                           "AC=tarvel_systems&clickid=" + clickId + "&conv_type=" + typeOnWire);
}

class ConversionExport : public ReportingTest {
protected:
    // The defaults open the gate. A null code leaves the value unwritten, which is a different
    // case from an empty one. The second write runs only if the first succeeded, so the result
    // describes the first failure.
    testing::AssertionResult Admit(const wchar_t *label = L"IRONSRC01", const wchar_t *code = L"abc") {
        testing::AssertionResult admitted = testreg::WriteString(dataKey_, L"install.dist", label);
        if (admitted && code != nullptr) admitted = testreg::WriteString(dataKey_, L"IS.install.code", code);
        return admitted;
    }
    void Send(const char *type) {
        const ReportingConfig config = ProductConfig();
        ASSERT_EQ(send_(type, &config), 1);
    }
    decltype(fnSendIronSource) *send_ = QUORVANT_EXPORT(dll_, fnSendIronSource);
};

TEST_F(ConversionExport, SignedReportOnTheWire) {
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    ASSERT_TRUE(peer.Listening());
    ASSERT_TRUE(Admit());
    Send("SCA_INSTALL");
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], ExpectedConversion("abc", "SCA_INSTALL", "SCA_INSTALL"));
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(ConversionExport, TestingPrefixesTheTypeInSignatureAndBody) {
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    // The switch sits in the maker's key and not in the product's data key.
    ASSERT_TRUE(testreg::WriteDword(L"Software\\Tarvel Systems", L"LCEnableTesting", 1));
    ASSERT_TRUE(Admit());
    Send("SCA_INSTALL");
    ASSERT_EQ(peer.Requests().size(), 1u);
    // The prefix "T " belongs to the type before signing, so the hash covers it too.
    EXPECT_EQ(peer.Requests()[0], ExpectedConversion("abc", "T SCA_INSTALL", "T SCA_INSTALL"));
}

TEST_F(ConversionExport, NonAsciiTypeIsSignedAsAnsiBytesAndSentAsUtf8) {
    // The byte E9 is "é" only in a code page such as 1252. With another one the expected bytes
    // below would not hold, so the test stops here.
    ASSERT_EQ(GetACP(), 1252u) << "expects the default code page 1252";
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    ASSERT_TRUE(Admit());
    Send("caf\xe9");
    ASSERT_EQ(peer.Requests().size(), 1u);
    // The signature takes the single byte E9 as the caller passed it, while the body carries the
    // same character as the UTF-8 pair C3 A9.
    EXPECT_EQ(peer.Requests()[0], ExpectedConversion("abc", "caf\xe9", "caf\xc3\xa9"));
}

TEST_F(ConversionExport, TypeByNumberAndEmptyType) {
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    ASSERT_TRUE(Admit());
    // The pointer holds the number 201 and no address. Windows maps nothing that low, so reading
    // through it as a string would crash; the expected type is "A1".
    Send(reinterpret_cast<const char *>(201));
    Send(nullptr);
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[0], ExpectedConversion("abc", "A1", "A1"));
    EXPECT_EQ(peer.Requests()[1], ExpectedConversion("abc", "", ""));
}

TEST_F(ConversionExport, ClosedGateSendsStoresAndTracesNothing) {
    struct Case {
        const wchar_t *label;
        const wchar_t *code;
    };
    // Each row closes the gate in one way: a label without "IRON", the same letters in lower case,
    // no code, and an empty code.
    const Case cases[] = {{L"ESD01", L"abc"}, {L"iron01", L"abc"}, {L"IRON01", nullptr}, {L"IRON01", L""}};
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    for (const Case &c : cases) {
        // Without this, the code "abc" from the first two rows would still be stored when the row
        // with no code is tried.
        RegDeleteTreeW(HKEY_CURRENT_USER, productKey_.c_str());
        ASSERT_TRUE(Admit(c.label, c.code));
        // Drops what was traced so far, so that the check covers this Send alone.
        trace_.Clear();
        Send("SCA_INSTALL");
        EXPECT_TRUE(trace_.Writes().empty()) << c.label;
        EXPECT_TRUE(PendingPosts().empty()) << c.label;
    }
    Send("SCA_INSTALL");  // refused as well: nothing queued
    EXPECT_EQ(peer.RequestCount(), 0u);
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(ConversionExport, ErrorStatusIsDelivered) {
    ASSERT_TRUE(Admit());
    for (int status : {404, 500}) {
        // A new peer for each status starts counting at 0, and the previous one is gone before
        // this one listens at the same host.
        LoopbackPeer peer(TEST_CONVERSION_HOST);
        peer.SetDefault(PeerReply::Status(status));
        Send("SCA_INSTALL");
        EXPECT_EQ(peer.RequestCount(), 1u);
    }
    // Any answer counts as delivered, even 404 or 500. Only a missing answer puts a report in the
    // queue.
    EXPECT_TRUE(PendingPosts().empty());
}

TEST_F(ConversionExport, NoResponseQueuesTheTypeAsSent) {
    ASSERT_TRUE(Admit());
    Send("SCA_INSTALL");
    ASSERT_TRUE(testreg::WriteDword(L"Software\\Tarvel Systems", L"LCEnableTesting", 1));
    // Testing was switched on between the two sends, so only this second post is stored with the
    // prefix.
    Send("SCA_UNINSTALL");
    const std::vector<StoredPost> posts = PendingPosts();
    ASSERT_EQ(posts.size(), 2u);
    // Destination 1 marks a conversion report; events for the analytics host are stored with 0.
    EXPECT_EQ(posts[0].destination, 1u);
    EXPECT_EQ(posts[0].category, L"unknown");
    EXPECT_EQ(posts[0].action, L"SCA_INSTALL");
    EXPECT_EQ(posts[1].destination, 1u);
    EXPECT_EQ(posts[1].action, L"T SCA_UNINSTALL");
}

TEST_F(ConversionExport, SharedKeyNeverLeavesTheProcess) {
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    ASSERT_TRUE(Admit());
    trace_.Clear();
    Send("SCA_INSTALL");
    Send("SCA_INSTALL");
    ASSERT_EQ(peer.Requests().size(), 2u);
    // The hash made from the key is in each request, so the search is for the key's own text.
    for (const std::string &request : peer.Requests())
        EXPECT_EQ(request.find(TEST_CONVERSION_KEY), std::string::npos);
    EXPECT_EQ(trace_.Joined().find(TEST_CONVERSION_KEY), std::string::npos);
}

TEST_F(ConversionExport, NullConfigDoesNothing) {
    LoopbackPeer peer(TEST_CONVERSION_HOST);
    // The call returns 1 here too, so the return value says nothing about whether a report went
    // out.
    EXPECT_EQ(send_("SCA_INSTALL", nullptr), 1);
    EXPECT_EQ(peer.RequestCount(), 0u);
}

}  // namespace
