/* A program without a C run-time, as clang-cl and lld-link build it from the public header alone:
   it calls every export with what needs no peer and writes its count of failures. */
#include "QuorvantDLL.h"

void __cdecl AppEntry(void) {
    UINT failures = 0;
    if (sizeof(ReportingConfig) != 56) ++failures;
    if (fnSendGoogleAnalytics("action", "category", NULL) != 1) ++failures;
    if (fnSendIronSource("A1", NULL) != 1) ++failures;
    if (fnSendFirstLaunch(NULL) != 1) ++failures;
    if (fnSendPendingPosts(NULL) != 1) ++failures;
    if (fnInstallReporting(0) != ERROR_INVALID_HANDLE) ++failures;
    if (fnUninstallReporting(0) != ERROR_INVALID_HANDLE) ++failures;

    char line[] = "0 failures\n";
    line[0] = (char)('0' + failures);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof(line) - 1, &written, NULL);
    ExitProcess(failures);
}
