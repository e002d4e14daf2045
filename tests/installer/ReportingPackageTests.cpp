// The test package that build-package.sh makes with wixl: what Windows Installer would run.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "exports/CustomActionData.h"
#include "tests/installer/ReportingPackage.h"

using quorvant::exports::FieldInstallDist;
using quorvant::exports::FieldKeyPath;
using quorvant::exports::SplitCustomActionData;

namespace {

using Row = std::tuple<int, std::wstring, std::wstring>;  // type, source, target

TEST(ReportingPackage, RunsTheDllEntriesAsImpersonatedDeferredActions) {
    PackageDatabase package;
    ASSERT_TRUE(package.Open()) << "built by the installer_package_build test";

    // 51: sets a property from formatted text; 1025: a DLL entry from the Binary table, deferred,
    // run as the installing user (no 0x800 no-impersonate bit), its result checked (no 0x40).
    const std::wstring data = package.CustomActionData();
    const std::map<std::wstring, Row> expected = {
        {L"SetInstallReportingData", {51, L"InstallReporting", data}},
        {L"InstallReporting", {1025, L"QuorvantDLL", L"fnInstallReporting"}},
        {L"SetUninstallReportingData", {51, L"UninstallReporting", data}},
        {L"UninstallReporting", {1025, L"QuorvantDLL", L"fnUninstallReporting"}},
    };
    EXPECT_EQ(package.CustomActions(), expected);
    EXPECT_TRUE(package.HasBinary(L"QuorvantDLL"));

    // Setters just before their actions, both between InstallInitialize (1500) and
    // InstallFinalize (6600); removal reports before the files go, installation after they came.
    const std::map<std::wstring, std::pair<int, std::wstring>> sequence = package.Sequence();
    const std::wstring removal = L"Installed AND REMOVE=\"ALL\"";
    const std::wstring installation = L"NOT Installed AND NOT REMOVE";
    EXPECT_EQ(sequence.at(L"SetUninstallReportingData"), std::make_pair(3498, removal));
    EXPECT_EQ(sequence.at(L"UninstallReporting"), std::make_pair(3499, removal));
    EXPECT_EQ(sequence.at(L"SetInstallReportingData"), std::make_pair(4001, installation));
    EXPECT_EQ(sequence.at(L"InstallReporting"), std::make_pair(4002, installation));
    EXPECT_LT(sequence.at(L"InstallInitialize").first, 3498);
    EXPECT_LT(sequence.at(L"UninstallReporting").first, sequence.at(L"RemoveFiles").first);
    EXPECT_GT(sequence.at(L"SetInstallReportingData").first, sequence.at(L"InstallFiles").first);
    EXPECT_GT(sequence.at(L"InstallFinalize").first, 4002);

    // The data is version-1 data with a product key path of its own.
    const std::vector<std::wstring> fields = SplitCustomActionData(data);
    ASSERT_EQ(fields.size(), 7u) << testing::PrintToString(data);
    EXPECT_LE(data.size(), 255u);
    EXPECT_EQ(fields[FieldKeyPath].rfind(L"Software\\QuorvantInstallerTests\\msiexec-", 0), 0u);
    EXPECT_NE(fields[FieldInstallDist].find(L"IRON"), std::wstring::npos);
}

}  // namespace
