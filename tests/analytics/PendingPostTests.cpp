// The pending-post queue as failed sends fill it.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/ReportingFixture.h"

namespace {

// Lets sends fail and then reads the registry to see under which number and with which values each
// event was queued. Tests prepare the queue by creating subkeys of the data key, call
// SendUnanswered, and look at the result by name or through PendingPosts. The send function
// returns 1 even though nobody answers, so only the registry tells what became of an event. The
// last test adds a second process that works on the same queue.
class PendingPostQueue : public ReportingTest {
protected:
    // No peer listens: every send is refused and its event queued.
    void SendUnanswered(const char *action) {
        const ReportingConfig config = ProductConfig();
        ASSERT_EQ(send_(action, "cat", &config), 1);
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const StoredPost &post : PendingPosts()) names.push_back(post.name);
        return names;
    }
    decltype(fnSendGoogleAnalytics) *send_ = QUORVANT_EXPORT(dll_, fnSendGoogleAnalytics);
};

TEST_F(PendingPostQueue, TakesTheLowestFreeNumber) {
    for (const wchar_t *name : {L"Pending1", L"Pending2", L"Pending4", L"Other"})
        ASSERT_TRUE(testreg::CreateKey(dataKey_ + L"\\" + name));
    // Numbers 1, 2 and 4 are taken and "Other" takes none, so the first post fills the gap at 3
    // and the second goes to 5.
    SendUnanswered("x");
    EXPECT_EQ(testreg::ReadString(dataKey_ + L"\\Pending3", L"action"), L"x");
    SendUnanswered("y");
    EXPECT_EQ(testreg::ReadString(dataKey_ + L"\\Pending5", L"action"), L"y");
}

TEST_F(PendingPostQueue, NamesCompareWithoutCaseButAsWholeNumbers) {
    ASSERT_TRUE(testreg::CreateKey(dataKey_ + L"\\PENDING1"));
    ASSERT_TRUE(testreg::CreateKey(dataKey_ + L"\\Pending02"));
    // "PENDING1" occupies number 1, but "Pending02" is not number 2, so the post goes to Pending2.
    SendUnanswered("x");
    EXPECT_EQ(testreg::ReadString(dataKey_ + L"\\Pending2", L"action"), L"x");
    // Registry names ignore case, so a post written to Pending1 would have landed in this key.
    EXPECT_EQ(testreg::ReadString(dataKey_ + L"\\PENDING1", L"action"), L"<missing>");
}

TEST_F(PendingPostQueue, FullQueueDropsThePost) {
    // Fills all the numbers from 1 to 99, so that no free one is left for the new post.
    for (int n = 1; n <= 99; ++n) {
        ASSERT_TRUE(testreg::WriteString(dataKey_ + L"\\Pending" + std::to_wstring(n), L"action", L"old"));
    }
    SendUnanswered("new");
    const std::vector<StoredPost> posts = PendingPosts();
    ASSERT_EQ(posts.size(), 99u);
    for (const StoredPost &post : posts) {
        EXPECT_EQ(post.action, L"old") << post.name;
        // The prepared keys hold the action alone, while a queued post has three values. A count
        // above 1 would mean that the new post was partly written over an old one.
        EXPECT_EQ(testreg::ValueNames(dataKey_ + L"\\" + post.name).size(), 1u);
    }
}

TEST_F(PendingPostQueue, EmptyActionIsStoredAsTheZeroAlone) {
    SendUnanswered("");
    std::string bytes;
    ASSERT_TRUE(testreg::ReadRaw(dataKey_ + L"\\Pending1", L"action", &bytes));
    // Two zero bytes are one UTF-16 terminator: the value exists, with no text before it.
    EXPECT_EQ(bytes, std::string(2, '\0'));
}

TEST_F(PendingPostQueue, ConcurrentAddsFromThreadsAndProcessesLoseNothing) {
    constexpr int kThreads = 16;
    constexpr int kWorkerThreads = 8;
    constexpr int kWorkerEvents = 3;

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    // The worker opens this path before it redirects its own HKEY_CURRENT_USER, so it needs the
    // real path and not the one this test sees. The quotes keep paths with spaces in one argument.
    std::wstring command = L"\"" + dir + L"analytics_worker.exe\" \"" + hkcu_.RealPath() + L"\" \"" +
                           productKey_ + L"\" " + std::to_wstring(kWorkerThreads) + L" " +
                           std::to_wstring(kWorkerEvents) + L" w";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.c_str(), &startup, &process))
        << GetLastError();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] { SendUnanswered(("t" + std::to_string(t)).c_str()); });
    }
    // Joined before the checks below, because an ASSERT leaves the function and destroying a
    // thread that is still joinable ends the process.
    for (std::thread &thread : threads) thread.join();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a value other than 0, so a failed query cannot pass for success.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(exitCode, 0u);

    std::set<std::wstring> expected, stored;
    // 16 events from here and 8 * 3 = 24 from the worker make 40, well below the 99 places, so a
    // full queue cannot explain a lost post.
    for (int t = 0; t < kThreads; ++t) expected.insert(L"t" + std::to_wstring(t));
    for (int t = 0; t < kWorkerThreads; ++t)
        for (int e = 0; e < kWorkerEvents; ++e)
            expected.insert(L"w" + std::to_wstring(t) + L"-" + std::to_wstring(e));
    for (const StoredPost &post : PendingPosts()) {
        // Fewer than three values would show a post that was only partly written.
        EXPECT_EQ(testreg::ValueNames(dataKey_ + L"\\" + post.name).size(), 3u) << post.name;
        stored.insert(post.action);
    }
    EXPECT_EQ(stored, expected);
    // The set hides duplicates, so the number of posts is compared as well.
    EXPECT_EQ(PendingPosts().size(), expected.size());
}

}  // namespace
