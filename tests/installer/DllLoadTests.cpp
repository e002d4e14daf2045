// Loading the DLL does not load Windows Installer: only reading "CustomActionData" does, so an
// application that uses the other exports never maps msi.dll and the shell it pulls in.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/ReportingDll.h"

namespace {

TEST(DllLoad, MapsWindowsInstallerOnlyWhileACustomActionReadsItsData) {
    ASSERT_EQ(GetModuleHandleW(L"msi.dll"), nullptr) << "this test program must not link msi.dll";
    ReportingDll dll;
    auto install = QUORVANT_EXPORT(dll, fnInstallReporting);
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"msi.dll"), nullptr);

    EXPECT_EQ(install(0), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandleW(L"msi.dll"), nullptr) << "a null handle reads nothing";
    EXPECT_EQ(install(0x7FFFFFF0), 0u) << "a handle that was never issued reads as no data";
}

}  // namespace
