/*
 * Creates a throwaway installer package in the temp folder and keeps it open, so tests can set and
 * read properties through a real handle. The constructor first writes and closes a minimal
 * database, then opens that file as a package; the destructor closes the handle and deletes the
 * file. Failures on the way are reported to the running test, and callers check Handle() before
 * using it.
 */
#include "tests/installer/TestPackage.h"

#include <wtypes.h>
#include <msidefs.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Keeps names apart when two packages are made within the same clock tick.
std::atomic<int> counter{0};

// For statements that return no rows. The view is closed even when execution fails, and the first
// error is the result.
UINT Run(MSIHANDLE database, const wchar_t *query) {
    MSIHANDLE view = 0;
    UINT result = MsiDatabaseOpenViewW(database, query, &view);
    if (result != ERROR_SUCCESS) return result;
    result = MsiViewExecute(view, 0);
    MsiCloseHandle(view);
    return result;
}

// Builds the smallest database that opens as a package: a ProductCode and the summary
// information the engine checks.
bool MakeDatabase(const std::wstring &path) {
    MSIHANDLE database = 0;
    UINT result = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, &database);
    if (result != ERROR_SUCCESS) {
        ADD_FAILURE() << "MsiOpenDatabaseW: " << result;
        return false;
    }
    bool ok = true;
    // Notes a failure and carries on, so one run reports each step that failed and the handles
    // below are still closed.
    auto check = [&ok](UINT r, const char *what) {
        if (r != ERROR_SUCCESS) {
            ADD_FAILURE() << what << ": " << r;
            ok = false;
        }
    };
    // The table has to exist before the INSERT that follows.
    check(Run(database, L"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, "
                        L"`Value` CHAR(0) NOT NULL LOCALIZABLE PRIMARY KEY `Property`)"),
          "CREATE TABLE Property");
    check(Run(database, L"INSERT INTO `Property` (`Property`, `Value`) VALUES "
                        L"('ProductCode', '{6C9B3E2A-41F7-4D0B-9A55-2E8C1F0D7B63}')"),
          "INSERT ProductCode");

    MSIHANDLE summary = 0;
    // The 8 is the largest number of summary values that may be changed through this handle; four
    // are set below.
    check(MsiGetSummaryInformationW(database, nullptr, 8, &summary), "MsiGetSummaryInformationW");
    if (summary != 0) {
        check(MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, VT_LPSTR, 0, nullptr, L"x64;1033"),
              "PID_TEMPLATE");
        check(MsiSummaryInfoSetPropertyW(summary, PID_REVNUMBER, VT_LPSTR, 0, nullptr,
                                         L"{0E4B5C7D-8F21-4A36-B9D0-3C6E1A2F5B84}"),
              "PID_REVNUMBER");
        check(MsiSummaryInfoSetPropertyW(summary, PID_WORDCOUNT, VT_I4, 2, nullptr, nullptr),
              "PID_WORDCOUNT");
        check(MsiSummaryInfoSetPropertyW(summary, PID_PAGECOUNT, VT_I4, 200, nullptr, nullptr),
              "PID_PAGECOUNT");
        // Persisting moves the summary values into the database, and the commit then writes the
        // database to disk. In the reverse order they would miss the file.
        check(MsiSummaryInfoPersist(summary), "MsiSummaryInfoPersist");
        MsiCloseHandle(summary);
    }
    check(MsiDatabaseCommit(database), "MsiDatabaseCommit");
    // Closed before the constructor opens the same path as a package.
    MsiCloseHandle(database);
    return ok;
}

}  // namespace

TestPackage::TestPackage() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + L"quorvant-pkg-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".msi";
    if (!MakeDatabase(path_)) return;
    // Turns off the engine's user interface before the package opens, so that no dialog can hold
    // up a test.
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    UINT result = MsiOpenPackageW(path_.c_str(), &package_);
    if (result != ERROR_SUCCESS) {
        ADD_FAILURE() << "MsiOpenPackageW: " << result;
        package_ = 0;
    }
}

TestPackage::~TestPackage() {
    if (package_ != 0) MsiCloseHandle(package_);
    // Deleted after the handle is closed, because the open package keeps the file in use.
    DeleteFileW(path_.c_str());
}

UINT TestPackage::SetProperty(const wchar_t *name, const std::wstring &value) {
    return MsiSetPropertyW(package_, name, value.c_str());
}

std::wstring WindowsPathOf(const std::string &unixPath) {
    std::wstring path = L"Z:";
    // "/tmp/a.msi" becomes "Z:\tmp\a.msi". The cast through unsigned char keeps a byte such as
    // 0xE9 at 0x00E9; a signed char would be extended to 0xFFE9.
    for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}
