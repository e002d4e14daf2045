// Named mutexes held by another thread or process of the test, as a stuck or hostile holder
// would keep them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

inline ULONGLONG Since(ULONGLONG started) { return GetTickCount64() - started; }

// A named mutex held by another thread of this process until Release(); it lets go by itself
// after a minute, so that a call that waits without bound fails the test instead of hanging it.
class HeldByThread {
public:
    explicit HeldByThread(const wchar_t *name)
        : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_([this, name] {
              HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
              WaitForSingleObject(mutex, 10000);
              SetEvent(held_);
              WaitForSingleObject(release_, 60000);
              ReleaseMutex(mutex);
              CloseHandle(mutex);
          }) {
        EXPECT_EQ(WaitForSingleObject(held_, 10000), WAIT_OBJECT_0);
    }
    ~HeldByThread() {
        SetEvent(release_);
        thread_.join();
        CloseHandle(release_);
        CloseHandle(held_);
    }

private:
    HANDLE held_;
    HANDLE release_;
    std::thread thread_;
};

// A named mutex held by a process of its own (mutex_holder.exe) until the object goes.
class HeldByProcess {
public:
    explicit HeldByProcess(const wchar_t *name) {
        const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64());
        const std::wstring heldName = L"Local\\QuorvantLockTestHeld." + tag;
        const std::wstring releaseName = L"Local\\QuorvantLockTestRelease." + tag;
        held_ = CreateEventW(nullptr, TRUE, FALSE, heldName.c_str());
        release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
        std::wstring command = L"mutex_holder.exe \"" + std::wstring(name) + L"\" " + heldName + L" " + releaseName;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process_))
            << GetLastError();
        HANDLE either[] = {held_, process_.hProcess};
        EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, 30000), WAIT_OBJECT_0) << "the holder did not hold";
    }
    ~HeldByProcess() {
        SetEvent(release_);
        if (process_.hProcess != nullptr) {
            WaitForSingleObject(process_.hProcess, 30000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        CloseHandle(release_);
        CloseHandle(held_);
    }

private:
    HANDLE held_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_ = {};
};
