#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "reporting/ProductLock.h"

namespace {

TEST(ProductLock, NameIgnoresCaseAndTrailingBackslashes) {
    EXPECT_EQ(ProductLock::MutexName(L"Software\\Vendor\\App"),
              ProductLock::MutexName(L"SOFTWARE\\vendor\\app\\\\"));
    EXPECT_NE(ProductLock::MutexName(L"Software\\Vendor\\App"),
              ProductLock::MutexName(L"Software\\Vendor\\App2"));
}

TEST(ProductLock, SerialisesHoldersOfOneProduct) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                ProductLock lock(L"Software\\LockTest");
                if (++inside > 1) overlapped = true;
                Sleep(0);
                --inside;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
}

TEST(ProductLock, AbandonedLockIsTakenOver) {
    std::thread([] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, ProductLock::MutexName(L"Software\\Abandoned").c_str());
        (void)mutex;  // the thread ends holding it
    }).join();
    DWORD started = GetTickCount();
    { ProductLock lock(L"Software\\Abandoned"); }
    EXPECT_LT(GetTickCount() - started, 5000u);
}

}  // namespace
