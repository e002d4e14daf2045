// A second process for the queue tests: in the HKEY_CURRENT_USER of the calling test, it sends
// events from several threads.
//   analytics_worker <real HKCU path> <product key path> <threads> <events per thread> <prefix>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "QuorvantDLL.h"

// Points this process's HKEY_CURRENT_USER at the key given in the first argument, then loads the
// DLL and calls its exported send function from several threads at once. The redirection comes
// before LoadLibraryW, so the DLL's code meets the redirected key from the start. Exit codes 2 to
// 5 tell which setup step failed. What send returns is not looked at, so a caller has to judge the
// result by the stored queue.
int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 6) return 2;
    HKEY hkcu = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[1], 0, KEY_ALL_ACCESS, &hkcu) != ERROR_SUCCESS) return 3;
    RegOverridePredefKey(HKEY_CURRENT_USER, hkcu);
    HMODULE dll = LoadLibraryW(L"QuorvantDLL.dll");
    if (dll == nullptr) return 4;
    auto send = reinterpret_cast<decltype(fnSendGoogleAnalytics) *>(
        reinterpret_cast<void *>(GetProcAddress(dll, "fnSendGoogleAnalytics")));
    if (send == nullptr) return 5;

    const std::wstring keyPath = argv[2];
    const int threads = _wtoi(argv[3]);
    const int events = _wtoi(argv[4]);
    std::string prefix;
    for (const wchar_t *c = argv[5]; *c != 0; ++c) prefix.push_back(static_cast<char>(*c));

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int e = 0; e < events; ++e) {
                // Thread 1 and event 2 with prefix "w" give "w1-2", so no two events of a run
                // share an action.
                const std::string action = prefix + std::to_string(t) + "-" + std::to_string(e);
                ReportingConfig config = {};
                config.productKeyPath = keyPath.c_str();
                config.appName = "App";
                config.appVersion = "1";
                send(action.c_str(), "worker", &config);
            }
        });
    }
    // The threads run DLL code and borrow locals by reference, so they must end before
    // FreeLibrary.
    for (std::thread &worker : workers) worker.join();
    FreeLibrary(dll);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(hkcu);
    return 0;
}
