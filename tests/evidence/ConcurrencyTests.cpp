// Three processes of eight threads send, resend and report the first launch on one product key at
// once, against a peer that answers some connections and drops the others. Once the peer answers
// everything and the queue has been resent, every event was answered exactly once, the queue is
// empty, the first launch was reported once, and every hit carried one client identifier.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ReportingFixture.h"

namespace {

constexpr int kProcesses = 3;
constexpr int kThreads = 8;
constexpr int kEventsPerThread = 2;  // 48 events and the first launch: below the 99 posts

class Concurrency : public ReportingTest {
protected:
    const std::wstring key_ = L"Software\\Acme\\Concurrent Product";
    // The workers' shared state sits here: each subkey is one queued event, and the client
    // identifier and the first-launch mark are values of this key.
    const std::wstring data_ = key_ + L"\\Info\\Data";

    // The path up to and including its last separator, so a file name can be appended directly:
    // C:\t\tests.exe gives C:\t\.
    std::wstring BinDir() const {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring dir(exe);
        return dir.substr(0, dir.find_last_of(L"\\/") + 1);
    }
};

TEST_F(Concurrency, EveryEventIsAnsweredOnceAndTheQueueEndsEmpty) {
    LoopbackPeer peer(TEST_ANALYTICS_HOST);
    ASSERT_TRUE(peer.Listening());
    // Two connections of three are dropped unanswered while the workers run.
    std::vector<PeerReply> replies;
    // Replies 0, 3, 6 and so on are a 200, which makes 200 answers among the 600.
    for (int i = 0; i < 600; ++i) replies.push_back(i % 3 == 0 ? PeerReply::Status(200) : PeerReply::Close());
    peer.Script(replies);
    peer.SetDefault(PeerReply::Close());

    // The process id and tick count keep two runs in one session from opening each other's
    // semaphore and event.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    const std::wstring readyName = L"Local\\QuorvantEvidenceReady-" + tag;
    const std::wstring startName = L"Local\\QuorvantEvidenceStart-" + tag;
    // Both objects must exist before a worker starts, because workers only open them by name and
    // exit with 4 if that fails. The count starts at 0 and each worker adds one.
    HANDLE ready = CreateSemaphoreW(nullptr, 0, kProcesses, readyName.c_str());
    // Manual reset: one SetEvent frees all 24 threads, and a thread that has not yet reached its
    // wait still passes. An auto-reset event would free a single thread.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, startName.c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(start, nullptr);

    const std::wstring dir = BinDir();
    std::vector<PROCESS_INFORMATION> workers;
    for (int p = 0; p < kProcesses; ++p) {
        // The worker insists on eight arguments including its own path. The quotes keep the
        // product key, which contains a space, as one argument. The real registry path is passed
        // because a predefined-key override holds for one process only, so each worker has to make
        // its own.
        std::wstring command = L"\"" + dir + L"evidence_worker.exe\" \"" + hkcu_.RealPath() + L"\" \"" +
                               key_ + L"\" " + std::to_wstring(kThreads) + L" " +
                               std::to_wstring(kEventsPerThread) + L" p" + std::to_wstring(p) + L" " +
                               readyName + L" " + startName;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write to the command line, hence the mutable data() of a local
        // string.
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   dir.c_str(), &startup, &process))
            << GetLastError();
        workers.push_back(process);
    }
    // Each wait takes one release, so the start comes only after every worker has counted all its
    // threads as running.
    for (int p = 0; p < kProcesses; ++p)
        ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "a worker did not get ready";
    SetEvent(start);

    for (PROCESS_INFORMATION &process : workers) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 90000), WAIT_OBJECT_0);
        // 99 remains if the exit code can't be read, and a worker still running reports a nonzero
        // code, so both fail the check below. A worker returns 7 when a call did not return 1, and
        // 2 to 6 when its setup failed.
        DWORD exitCode = 99;
        GetExitCodeProcess(process.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u) << "a worker failed";
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(start);
    CloseHandle(ready);

    // The peer answers everything now: resend until the queue is empty.
    peer.Script({});
    peer.SetDefault(PeerReply::Status(200));
    const ReportingConfig config = Config(key_.c_str(), "App", "1");
    auto resend = QUORVANT_EXPORT(dll_, fnSendPendingPosts);
    // The limit of four rounds keeps a queue that never drains from looping forever; the check
    // after the loop then reports it.
    for (int round = 0; round < 4 && !testreg::SubKeys(data_).empty(); ++round)
        EXPECT_EQ(resend(&config), 1);
    EXPECT_TRUE(testreg::SubKeys(data_).empty()) << "the queue is not empty";

    // The names match those the workers build from their prefix: p1-3-0 is process 1, thread 3,
    // event 0. With the first launch that makes 49.
    std::set<std::string> expected = {"SCA_FIRSTRUN"};
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int e = 0; e < kEventsPerThread; ++e)
                expected.insert("p" + std::to_string(p) + "-" + std::to_string(t) + "-" + std::to_string(e));

    // Only answered requests count here, while the second map also counts dropped ones: an event
    // dropped twice and then delivered is answered 1, sent 3.
    std::map<std::string, int> answered;
    for (const std::string &request : peer.AnsweredRequests()) ++answered[BodyParam(request, "ea")];
    std::map<std::string, int> sent;
    for (const std::string &request : peer.Requests()) ++sent[BodyParam(request, "ea")];
    for (const std::string &action : expected)
        EXPECT_EQ(answered[action], 1) << action << " answered " << answered[action] << " times, sent "
                                       << sent[action] << " times";
    // The loop above can't notice an answered event that nobody expected, so the comparison is
    // also made in this direction.
    for (const auto &[action, count] : answered)
        EXPECT_EQ(expected.count(action), 1u) << "unexpected event answered: " << action << " x" << count;

    const std::vector<std::string> requests = peer.Requests();
    // Without a dropped connection the run would not have exercised the queue, and the checks
    // above would prove little.
    EXPECT_GT(requests.size(), peer.AnsweredRequests().size()) << "no connection was dropped";
    const std::string cid = [&] {
        const std::wstring stored = testreg::ReadString(data_, L"GA.install.cid");
        return std::string(stored.begin(), stored.end());
    }();
    EXPECT_EQ(cid.size(), 36u);
    // Threads that each created an identifier of their own would show up as a second entry here.
    std::map<std::string, int> cids;
    for (const std::string &request : requests) {
        ++cids[BodyParam(request, "cid")];
        EXPECT_EQ(expected.count(BodyParam(request, "ea")), 1u)
            << BodyParam(request, "ea") << " in a request of " << request.size() << " bytes: "
            << request.substr(0, 200);
    }
    EXPECT_EQ(cids.size(), 1u) << "hits carried " << cids.size() << " client identifiers";
    EXPECT_EQ(cids.begin()->first, cid);
    EXPECT_EQ(testreg::ReadDword(data_, L"doneFirstLaunch"), 1u);
}

}  // namespace
