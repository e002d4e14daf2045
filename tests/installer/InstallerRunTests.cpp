// A real installation and removal of the test package by msiexec: the engine runs the DLL's
// deferred actions in its own custom-action host, which writes the real HKEY_CURRENT_USER.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "TestSettings.h"
#include "exports/CustomActionData.h"
#include "tests/installer/ExpectedRequests.h"
#include "tests/installer/ReportingPackage.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrivateHkcu.h"

using quorvant::exports::FieldAppName;
using quorvant::exports::FieldAppVersion;
using quorvant::exports::FieldEdition;
using quorvant::exports::FieldInstallCode;
using quorvant::exports::FieldInstallDist;
using quorvant::exports::FieldKeyPath;
using quorvant::exports::SplitCustomActionData;

namespace {

using Order = std::vector<std::string>;

// With length -1 the first call counts the terminator as well: "2.5.1" needs 6 bytes and gives a
// string of 5. The second call then writes its terminator onto the string's own. A failed count of
// 0 yields an empty string.
std::string Narrow(const std::wstring &text) {
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

// Runs "msiexec <option> <package> /qn" with a verbose log; the exit code, or -1.
long RunMsiexec(const wchar_t *option, const std::wstring &log) {
    // The package path and the log path are quoted because either may contain spaces. The string
    // must stay writable, since CreateProcessW may modify the command line it is given.
    std::wstring command = L"msiexec.exe " + std::wstring(option) + L" \"" + ReportingPackagePath() +
                           L"\" /qn /l*v \"" + log + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "CreateProcess msiexec: " << GetLastError();
        return -1;
    }
    // This value survives a timeout or a failed wait, and the cast on return turns it back into
    // -1. An msiexec error such as 1603 comes back unchanged.
    DWORD code = static_cast<DWORD>(-1);
    // A run gets 90 seconds. After that the test fails and the process is ended, so a hanging
    // installation can't block the whole test program.
    if (WaitForSingleObject(process.hProcess, 90000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        ADD_FAILURE() << "msiexec did not finish";
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// The end of an msiexec log, for a failure message.
std::string LogTail(const std::wstring &log) {
    // Sharing for writing lets the log be read even if another process still has it open.
    HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(no log)";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\0') text += buffer[i];  // keeps the ASCII of a UTF-16 log
        }
    }
    CloseHandle(file);
    // The cause of a failed run usually stands near the end of a verbose log, so the last 4000
    // characters are enough for the message.
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

// The process ID separates test programs that run at the same time, and the counter separates
// calls within one program, so no two logs share a name.
std::wstring TempFile(const wchar_t *what) {
    static std::atomic<int> counter{0};
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"quorvant-" + what + L"-" + std::to_wstring(GetCurrentProcessId()) +
           L"-" + std::to_wstring(counter++) + L".log";
}

// Holds the two endpoints, the package's data fields and the cleanup state for one installation.
// The peers are members, so they outlive TearDown, and a removal started there can still report to
// them.
class InstallerRun : public testing::Test {
protected:
    void SetUp() override {
        // Both endpoints must listen before msiexec starts, as the DLL sends its reports during
        // the run.
        ASSERT_TRUE(analytics_.Listening()) << TEST_ANALYTICS_HOST;
        ASSERT_TRUE(conversion_.Listening()) << TEST_CONVERSION_HOST;
        PackageDatabase package;
        ASSERT_TRUE(package.Open()) << "built by the installer_package_build test";
        fields_ = SplitCustomActionData(package.CustomActionData());
        // The count is checked before any field is used as an index into the vector.
        ASSERT_EQ(fields_.size(), 7u);
        keyPath_ = fields_[FieldKeyPath];
        // The key must be absent beforehand: whatever is found there later was written by this
        // installation, and TearDown may delete it.
        ASSERT_FALSE(testreg::KeyExists(keyPath_)) << "each package build has a key of its own";
        // Records whether the shared maker key was there before the test, so that TearDown leaves
        // a user's existing key alone.
        makerKeyExisted_ = testreg::KeyExists(L"Software\\Tarvel Systems");
    }

    void TearDown() override {
        // Removal runs before the registry cleanup, so anything it leaves under the product key is
        // deleted as well.
        if (installed_) RunMsiexec(L"/x", removeLog_);
        RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, keyPath_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QuorvantInstallerTests");  // only when empty
        // RegDeleteKeyW refuses a key with subkeys but deletes one that holds values, so both are
        // checked before the maker key goes.
        if (!makerKeyExisted_ && testreg::ValueNames(L"Software\\Tarvel Systems").empty() &&
            testreg::SubKeys(L"Software\\Tarvel Systems").empty()) {
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tarvel Systems");
        }
        DeleteFileW(installLog_.c_str());
        DeleteFileW(removeLog_.c_str());
    }

    LoopbackPeer analytics_{TEST_ANALYTICS_HOST};
    LoopbackPeer conversion_{TEST_CONVERSION_HOST};
    std::vector<std::wstring> fields_;
    std::wstring keyPath_;
    bool makerKeyExisted_ = false;
    bool installed_ = false;
    // The names are fixed at construction, so TearDown has them even when SetUp stopped early.
    std::wstring installLog_ = TempFile(L"install");
    std::wstring removeLog_ = TempFile(L"remove");
};

// Installs, checks the registry and the requests, then removes and checks again. The removal half
// depends on the first: its expected analytics request repeats the client ID that the installation
// stored.
TEST_F(InstallerRun, MsiexecReportsInstallationAndRemovalWithThePackagesData) {
    const std::wstring dataKey = keyPath_ + L"\\Info\\Data";
    // The texts of build-package.sh, as they go on the wire.
    ASSERT_EQ(fields_[FieldAppName], L"Quorvant Test App");
    ASSERT_EQ(fields_[FieldAppVersion], L"2.5.1");
    ASSERT_EQ(fields_[FieldInstallDist], L"IRONSRC01");
    const std::string name = "Quorvant%20Test%20App";
    const std::string version = "2.5.1";
    const std::string label = "IRONSRC01";
    const std::string code = Narrow(fields_[FieldInstallCode]);

    {
        // Constructed before msiexec starts, so it covers this run's requests alone. The removal
        // below gets a new one for the same reason.
        ArrivalOrder order(analytics_, conversion_);
        const long result = RunMsiexec(L"/i", installLog_);
        // Set before the assertion, which leaves the test on failure; TearDown then knows whether
        // there is a product to remove.
        installed_ = result == 0;
        ASSERT_EQ(result, 0) << LogTail(installLog_);
        EXPECT_EQ(order.Arrivals(), (Order{"conversion", "analytics"}));
    }
    // What the installation stored, in the user's own hive.
    EXPECT_EQ(testreg::ReadString(dataKey, L"install.name"), fields_[FieldAppName]);
    EXPECT_EQ(testreg::ReadString(dataKey, L"install.version"), fields_[FieldAppVersion]);
    EXPECT_EQ(testreg::ReadString(dataKey, L"IS.install.code"), fields_[FieldInstallCode]);
    EXPECT_EQ(testreg::ReadString(dataKey, L"install.dist"), fields_[FieldInstallDist]);
    // The client ID can't be known in advance, so its length is checked here and the stored value
    // is then expected in the requests.
    const std::string cid = Narrow(testreg::ReadString(dataKey, L"GA.install.cid"));
    EXPECT_EQ(cid.size(), 36u);
    EXPECT_EQ(conversion_.Requests(), Order{ConversionRequest(code, "SCA_INSTALL")});
    EXPECT_EQ(analytics_.Requests(),
              Order{AnalyticsRequest(name, version, "SCA_INSTALL", label, cid)});

    {
        ArrivalOrder order(analytics_, conversion_);
        const long result = RunMsiexec(L"/x", removeLog_);
        // A failed removal leaves this true, and TearDown tries once more.
        installed_ = result != 0;
        ASSERT_EQ(result, 0) << LogTail(removeLog_);
        EXPECT_EQ(order.Arrivals(), (Order{"analytics", "conversion"}));
    }
    // The edition decides the analytics action expected below: "subscription" goes with
    // SCA_UNINSTALL_SUB, while the conversion report has the plain SCA_UNINSTALL.
    ASSERT_EQ(fields_[FieldEdition], L"subscription");
    // The peers keep their requests from the whole test, so the installation's request comes first
    // in both lists.
    EXPECT_EQ(conversion_.Requests(), (Order{ConversionRequest(code, "SCA_INSTALL"),
                                             ConversionRequest(code, "SCA_UNINSTALL")}));
    EXPECT_EQ(analytics_.Requests(),
              (Order{AnalyticsRequest(name, version, "SCA_INSTALL", label, cid),
                     AnalyticsRequest(name, version, "SCA_UNINSTALL_SUB", label, cid)}));
    EXPECT_TRUE(testreg::SubKeys(dataKey).empty()) << "nothing was queued";
}

}  // namespace
