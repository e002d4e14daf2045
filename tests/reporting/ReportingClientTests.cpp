// The reporting client's install values and conversion gate, without the network.
#include <gtest/gtest.h>

#include "reporting/ReportingClient.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::reporting::ReportingClient;

namespace {

const std::wstring kProduct = L"Software\\Tarvel Systems\\Product";
const std::wstring kData = kProduct + L"\\Info\\Data";

class Client : public PrivateHkcuTest {};

TEST_F(Client, WithoutKeyPathSettersStoreNothingAndGettersGiveDefaults) {
    ReportingClient client(L"", "App", "1");
    EXPECT_EQ(client.GetInstallCode(), "");
    EXPECT_EQ(client.GetInstallDist(), "ESD01");
    // False means that nothing was stored, not that the value was refused: the client keeps it in
    // memory, and the getters below return it.
    EXPECT_FALSE(client.SetInstallCode("code"));
    EXPECT_FALSE(client.SetInstallDist("IRON"));
    EXPECT_FALSE(client.SetInstallName("n"));
    EXPECT_EQ(client.GetInstallCode(), "code");
    EXPECT_EQ(client.GetInstallDist(), "IRON");
    // With nowhere to store an id, two calls give two different ones.
    EXPECT_NE(client.GetClientId(), client.GetClientId());
    EXPECT_TRUE(client.ShouldSendConversion());
    EXPECT_EQ(testreg::SubKeys(L"Software\\Tarvel Systems"), std::vector<std::wstring>{});
}

TEST_F(Client, SettersStoreAndReturnTrueWithKeyPath) {
    ReportingClient client(kProduct, "App", "1");
    EXPECT_TRUE(client.SetInstallCode("abc"));
    EXPECT_TRUE(client.SetInstallDist("IRON01"));
    EXPECT_EQ(testreg::ReadString(kData, L"IS.install.code"), L"abc");
    EXPECT_EQ(testreg::ReadString(kData, L"install.dist"), L"IRON01");
    // A second client starts without values of its own, so what it returns must come from the
    // registry.
    ReportingClient later(kProduct, "App", "1");
    EXPECT_EQ(later.GetInstallCode(), "abc");
    EXPECT_EQ(later.GetInstallDist(), "IRON01");
}

TEST_F(Client, EmptyInstallCodeKeepsTheStoredOne) {
    ASSERT_TRUE(testreg::WriteString(kData, L"IS.install.code", L"earlier"));
    ReportingClient client(kProduct, "App", "1");
    // An empty code is not written, so it cannot wipe out a code from an earlier run.
    EXPECT_FALSE(client.SetInstallCode(""));
    EXPECT_EQ(client.GetInstallCode(), "earlier");
    EXPECT_EQ(testreg::ReadString(kData, L"IS.install.code"), L"earlier");
}

TEST_F(Client, EmptyDistributionLabelReadsAsTheDefault) {
    ReportingClient client(kProduct, "App", "1");
    // Unlike the install code, an empty label is stored. The getter then treats empty as absent
    // and falls back to the default.
    EXPECT_TRUE(client.SetInstallDist(""));
    EXPECT_EQ(testreg::ReadString(kData, L"install.dist"), L"");
    EXPECT_EQ(client.GetInstallDist(), "ESD01");
}

TEST_F(Client, NonEmptyMemberWinsOverTheStoredValue) {
    ReportingClient client(kProduct, "App", "1");
    client.SetInstallDist("mine");
    // Changes the registry behind the client's back; the label set in memory still takes
    // precedence.
    ASSERT_TRUE(testreg::WriteString(kData, L"install.dist", L"other"));
    EXPECT_EQ(client.GetInstallDist(), "mine");
}

TEST_F(Client, ReadingAValueCreatesTheDataKey) {
    ReportingClient client(L"", "App", "1");
    EXPECT_FALSE(testreg::KeyExists(kData));
    ReportingClient withKey(L"Software\\Elsewhere", "App", "1");
    // Removes whatever construction may have created, so that the key found below can be credited
    // to the getter alone.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Elsewhere");
    EXPECT_EQ(withKey.GetInstallCode(), "");
    EXPECT_TRUE(testreg::KeyExists(L"Software\\Elsewhere\\Info\\Data"));
}

TEST_F(Client, ConversionGateNeedsIronInTheLabelAndAnInstallCode) {
    struct Case {
        const char *label;
        const char *code;
        bool open;
    };
    // The label must contain IRON in capitals at any position, and the code must not be empty. An
    // empty label reads as ESD01 and so fails as well.
    const Case cases[] = {
        {"IRONsrc", "c", true}, {"xIRONy", "c", true}, {"srcIRON", "c", true},
        {"iron", "c", false},   {"Iron", "c", false},  {"", "c", false},
        {"IRON", "", false},    {"IRO", "c", false},
    };
    for (const Case &c : cases) {
        // A new client without a key path for each case keeps labels and codes from carrying over
        // to the next.
        ReportingClient client(L"", "App", "1");
        client.SetInstallDist(c.label);
        client.SetInstallCode(c.code);
        // Comparing with FALSE turns the result into a bool, so any nonzero answer counts as open.
        EXPECT_EQ(client.ShouldSendConversion() != FALSE, c.open) << c.label << " / " << c.code;
    }
    ReportingClient defaults(kProduct, "App", "1");
    defaults.SetInstallCode("c");
    EXPECT_FALSE(defaults.ShouldSendConversion()) << "the default label ESD01 never passes";
}

}  // namespace
