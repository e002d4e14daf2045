/*
 * Checks how a registry path becomes a mutex name and how the lock on that mutex behaves between
 * threads. The name tests cover a fixed expected result and the spellings that must share it. The
 * others take locks from several threads, against a holder that does not let go and against one
 * that ended while owning the mutex. A mutex belongs to a thread and can be re-entered by its
 * owner, so the competing holder has to run on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "reporting/ProductLock.h"

using quorvant::reporting::FirstLaunchGuard;
using quorvant::reporting::ProductLock;

namespace {

TEST(ProductLock, APlainPathKeepsTheNameThatEveryVersionUses) {
    // The literal is pinned because processes exclude each other only if they compute the same
    // name. Both classes end in the same digits for one path and differ in the prefix.
    EXPECT_EQ(ProductLock::MutexName(L"Software\\Vendor\\App"),
              L"Local\\QuorvantDLL.Product.090484b73face219");
    EXPECT_EQ(FirstLaunchGuard::MutexName(L"Software\\Vendor\\App"),
              L"Local\\QuorvantDLL.FirstLaunch.090484b73face219");
}

TEST(ProductLock, EverySpellingThatTheRegistryReadsAsOneKeySharesTheName) {
    const std::wstring plain = ProductLock::MutexName(L"Software\\Vendor\\App");
    for (const wchar_t *spelling : {L"SOFTWARE\\vendor\\app", L"Software\\Vendor\\App\\\\",
                                    L"Software\\\\Vendor\\\\\\App", L"\\Software\\Vendor\\App",
                                    L"\\\\Software\\Vendor\\App\\"})
        EXPECT_EQ(ProductLock::MutexName(spelling), plain) << spelling;
    // Near misses: a longer last part, a lost separator, a missing part and an extra one must all
    // give different names.
    for (const wchar_t *other : {L"Software\\Vendor\\App2", L"Software\\VendorApp", L"Software\\Vendor",
                                 L"Software\\Vendor\\App\\x"})
        EXPECT_NE(ProductLock::MutexName(other), plain) << other;
}

TEST(ProductLock, SerialisesHoldersOfOneProduct) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> allOwned{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                ProductLock lock(L"Software\\LockTest");
                if (!lock.Owned()) allOwned = false;
                if (++inside > 1) overlapped = true;
                // Gives up the time slice while inside, which makes an overlap likely to show if
                // the lock fails to exclude.
                Sleep(0);
                --inside;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(allOwned);
}

TEST(ProductLock, AHolderThatDoesNotLetGoCostsTheBoundOnly) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, ProductLock::MutexName(L"Software\\Stuck").c_str());
        SetEvent(held);
        WaitForSingleObject(release, 60000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    const ULONGLONG started = GetTickCount64();
    {
        // Uses another spelling of the held path, so the wait also proves that both spellings
        // reach one mutex.
        ProductLock lock(L"software\\stuck\\");
        EXPECT_FALSE(lock.Owned());
    }
    const ULONGLONG waited = GetTickCount64() - started;
    // The 100 ms allow for the coarse steps of GetTickCount64.
    EXPECT_GE(waited + 100, ProductLock::kBoundMs);
    EXPECT_LT(waited, ProductLock::kBoundMs + 4000);
    SetEvent(release);
    holder.join();
    CloseHandle(release);
    CloseHandle(held);
}

TEST(ProductLock, AbandonedLockIsTakenOver) {
    std::thread([] {
        // The handle stays open on purpose: closing the last one would destroy the mutex, and the
        // lock would then get a fresh one instead of an abandoned one.
        HANDLE mutex = CreateMutexW(nullptr, TRUE, ProductLock::MutexName(L"Software\\Abandoned").c_str());
        (void)mutex;  // the thread ends holding it
    }).join();
    const ULONGLONG started = GetTickCount64();
    ProductLock lock(L"Software\\Abandoned");
    EXPECT_TRUE(lock.Owned());
    EXPECT_LT(GetTickCount64() - started, 1000u);
}

}  // namespace
