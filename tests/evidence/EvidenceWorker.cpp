// A worker process of the concurrency test: in the HKEY_CURRENT_USER of the calling test, its
// threads wait for a common start, then each sends its own events, resends the queue and reports
// the first launch, all on one product key.
//   evidence_worker <real HKCU path> <product key path> <threads> <events per thread> <prefix>
//                   <ready semaphore> <start event>
// It releases the semaphore once when its threads are waiting, and exits 0 when every call
// returned 1.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuorvantDLL.h"

namespace {

template <typename Function>
Function *Export(HMODULE dll, const char *name) {
    return reinterpret_cast<Function *>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

std::string Narrow(const wchar_t *text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
    return narrow;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 8) return 2;
    HKEY hkcu = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[1], 0, KEY_ALL_ACCESS, &hkcu) != ERROR_SUCCESS) return 3;
    RegOverridePredefKey(HKEY_CURRENT_USER, hkcu);
    HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, argv[6]);
    HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, argv[7]);
    if (ready == nullptr || start == nullptr) return 4;
    HMODULE dll = LoadLibraryW(L"QuorvantDLL.dll");
    if (dll == nullptr) return 5;
    auto send = Export<decltype(fnSendGoogleAnalytics)>(dll, "fnSendGoogleAnalytics");
    auto resend = Export<decltype(fnSendPendingPosts)>(dll, "fnSendPendingPosts");
    auto firstLaunch = Export<decltype(fnSendFirstLaunch)>(dll, "fnSendFirstLaunch");
    if (send == nullptr || resend == nullptr || firstLaunch == nullptr) return 6;

    const std::wstring keyPath = argv[2];
    const int threads = _wtoi(argv[3]);
    const int events = _wtoi(argv[4]);
    const std::string prefix = Narrow(argv[5]);

    std::atomic<int> waiting{0};
    std::atomic<bool> allOne{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ReportingConfig config = {};
            config.productKeyPath = keyPath.c_str();
            config.appName = "App";
            config.appVersion = "1";
            ++waiting;
            WaitForSingleObject(start, 60000);
            for (int e = 0; e < events; ++e) {
                const std::string action = prefix + "-" + std::to_string(t) + "-" + std::to_string(e);
                if (send(action.c_str(), "concurrency", &config) != 1) allOne = false;
                if (e == 0 && firstLaunch(&config) != 1) allOne = false;
                if (resend(&config) != 1) allOne = false;
            }
        });
    }
    while (waiting < threads) Sleep(1);
    ReleaseSemaphore(ready, 1, nullptr);
    for (std::thread &worker : workers) worker.join();

    FreeLibrary(dll);
    CloseHandle(start);
    CloseHandle(ready);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(hkcu);
    return allOne ? 0 : 7;
}
