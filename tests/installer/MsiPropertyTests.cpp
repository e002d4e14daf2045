// Reading installer properties through a real package handle.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <string>

#include "exports/MsiProperty.h"
#include "tests/installer/TestPackage.h"

using quorvant::exports::GetMsiProperty;

namespace {

// Each value must come back unchanged: separators, outer spaces and characters outside ASCII
// included. Lengths 254 and 255 sit just below and exactly at the limit.
TEST(GetMsiProperty, ReadsValuesOfUpTo255Characters) {
    TestPackage package;
    ASSERT_NE(package.Handle(), 0u);
    const std::wstring values[] = {
        L"1|App|1.0|Software\\Acme\\App|code|IRONSRC01|trial",
        L" a ",
        L"\x00e9t\x00e9 \x4e2d",
        std::wstring(254, L'x'),
        std::wstring(255, L'y'),
    };
    for (const std::wstring &value : values) {
        ASSERT_EQ(package.SetProperty(L"CustomActionData", value), ERROR_SUCCESS);
        EXPECT_EQ(GetMsiProperty(package.Handle(), L"CustomActionData"), value)
            << value.size() << " characters";
    }
}

// A value over the limit is given up entirely, not cut to 255 characters. 256 is the first length
// past the limit, and 1000 is far beyond it.
TEST(GetMsiProperty, ReadsLongerValuesAsEmpty) {
    TestPackage package;
    ASSERT_NE(package.Handle(), 0u);
    for (size_t length : {256u, 257u, 1000u}) {
        ASSERT_EQ(package.SetProperty(L"CustomActionData", std::wstring(length, L'z')), ERROR_SUCCESS);
        EXPECT_EQ(GetMsiProperty(package.Handle(), L"CustomActionData"), L"") << length;
    }
}

TEST(GetMsiProperty, ReadsAnUnsetPropertyAsEmpty) {
    TestPackage package;
    ASSERT_NE(package.Handle(), 0u);
    EXPECT_EQ(GetMsiProperty(package.Handle(), L"CustomActionData"), L"");
    // TestPackage writes a ProductCode into its database, so reading it proves that the empty
    // result above comes from the unset property and not from an unusable handle.
    EXPECT_NE(GetMsiProperty(package.Handle(), L"ProductCode"), L"") << "the package works";
}

TEST(GetMsiProperty, ReadsEmptyWithoutAValidHandle) {
    EXPECT_EQ(GetMsiProperty(0, L"CustomActionData"), L"");
    MSIHANDLE stale = 0;
    {
        TestPackage package;
        ASSERT_NE(package.Handle(), 0u);
        ASSERT_EQ(package.SetProperty(L"CustomActionData", L"1|a"), ERROR_SUCCESS);
        // Only the number is kept; the package's destructor closes the handle at the end of this
        // block. The property was set successfully before that, so an empty result afterwards is
        // due to the closed handle.
        stale = package.Handle();
    }
    EXPECT_EQ(GetMsiProperty(stale, L"CustomActionData"), L"") << "closed handle";
    EXPECT_EQ(GetMsiProperty(0x7FFFFFF0, L"CustomActionData"), L"") << "never issued";
}

}  // namespace
