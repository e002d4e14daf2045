/*
 * Runs each sender against three kinds of unhelpful peer and judges from the elapsed time whether
 * it gave up at its deadline. Run starts one thread per sender and case; each sets up its own
 * peer, starts the send on a further thread and waits for that with a limit. The send's data is
 * shared between the case and the sending thread, so the case can leave while a send is still
 * stuck. Kept and FailedEarly then rate the outcomes.
 */
#include "bench/DeadlineProbe.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "bench/Measure.h"
#include "tests/support/LoopbackPeer.h"

namespace bench {
namespace {

// A listener whose accept queue is full: Linux drops the SYN of a further connect, which then
// neither completes nor fails until the listener closes (then its next SYN is refused).
class StalledListener {
public:
    StalledListener() = default;
    ~StalledListener() { Close(); }
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    // True when a connect to the port is seen to hang.
    bool Open(const std::string &host) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &where.sin_addr);
        int length = sizeof(where);
        if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr *>(&where), sizeof(where)) != 0 ||
            listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&where), &length) != 0)
            return false;
        // The bind asked for port 0, so the system chose one; getsockname wrote it into the
        // address that the fillers connect to below.
        port_ = ntohs(where.sin_port);
        // Fillers take the queue's place; the last one checks that a connect now hangs.
        SOCKET last = INVALID_SOCKET;
        for (int i = 0; i < kFillers; ++i) {
            last = fillers_[i] = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            // Non-blocking, so that a filler's connect returns at once even when the queue is
            // already full. Its result is ignored because the select below decides.
            u_long nonBlocking = 1;
            if (last == INVALID_SOCKET || ioctlsocket(last, FIONBIO, &nonBlocking) != 0) return false;
            connect(last, reinterpret_cast<const sockaddr *>(&where), sizeof(where));
        }
        fd_set done, failed;
        FD_ZERO(&done);
        FD_ZERO(&failed);
        FD_SET(last, &done);
        FD_SET(last, &failed);
        // 300000 microseconds, or 300 ms. Winsock reports a completed connect in the write set and
        // a failed one in the except set, so a result of 0 means that neither happened in that
        // time.
        timeval wait = {0, 300000};
        return select(0, nullptr, &done, &failed, &wait) == 0;
    }

    unsigned short Port() const { return port_; }

    void Close() {
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        // Resetting each handle lets the destructor run Close again after the guard has already
        // called it.
        listener_ = INVALID_SOCKET;
        for (SOCKET &filler : fillers_) {
            if (filler != INVALID_SOCKET) closesocket(filler);
            filler = INVALID_SOCKET;
        }
    }

private:
    static constexpr int kFillers = 4;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET fillers_[kFillers] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    unsigned short port_ = 0;
};

// One send on a thread of its own, shared with the case, which may give up on it first.
struct Attempt {
    ProbeSend send;
    unsigned short port = 0;
    quorvant::http::Deadlines deadlines;
    // The sending thread writes this and the elapsed time; the case reads them only after its wait
    // saw that thread end, so they need no lock.
    bool answered = false;
    double elapsedMs = 0;
};

// Takes ownership of the heap-allocated shared pointer and frees it on return. Its own reference
// keeps the attempt alive even when the case has stopped waiting.
DWORD WINAPI RunAttempt(void *parameter) {
    const std::unique_ptr<std::shared_ptr<Attempt>> holder(static_cast<std::shared_ptr<Attempt> *>(parameter));
    const std::shared_ptr<Attempt> attempt = *holder;
    const long long start = Now();
    attempt->answered = attempt->send(attempt->port, attempt->deadlines);
    attempt->elapsedMs = Microseconds(Now() - start) / 1000.0;
    return 0;
}

// Every failure of the setup returns the outcome with measured still false, which Kept does not
// accept.
ProbeOutcome RunCase(const DeadlineProbe &probe, const std::string &host, const ProbeSend &send, ProbeCase kind) {
    ProbeOutcome outcome;
    StalledListener listener;
    std::unique_ptr<LoopbackPeer> peer;
    auto attempt = std::make_shared<Attempt>();
    attempt->send = send;
    attempt->deadlines = probe.deadlines;
    if (kind == ProbeCase::Connect) {
        if (!listener.Open(host)) return outcome;
        attempt->port = listener.Port();
    } else {
        peer = std::make_unique<LoopbackPeer>(host, 0);
        if (!peer->Listening()) return outcome;
        if (kind == ProbeCase::Silent) {
            peer->SetDefault(PeerReply::Hold());
        } else {
            // At the default 100 ms per byte the 100 body bytes take about 10 s, far beyond the
            // 1000 ms response deadline. Each single gap is short, so a timeout that restarts with
            // every read would not end this send in time.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            peer->SetDefault(PeerReply::DripAfter(head + std::string(100, 'x'), head.size(), probe.dripIntervalMs));
        }
        attempt->port = peer->Port();
    }
    auto *holder = new std::shared_ptr<Attempt>(attempt);
    HANDLE thread = CreateThread(nullptr, 0, RunAttempt, holder, 0, nullptr);
    if (thread == nullptr) {
        // The thread frees the holder, so it is deleted here only when no thread was created.
        delete holder;
        return outcome;
    }
    outcome.measured = true;
    if (WaitForSingleObject(thread, probe.guardMs) != WAIT_OBJECT_0) {
        outcome.guarded = true;
        // Only one of the two is in use in a given case; closing the other does nothing.
        listener.Close();
        peer.reset();
    }
    // Returns at once when the first wait already saw the thread end.
    outcome.returned = WaitForSingleObject(thread, probe.lastBoundMs) == WAIT_OBJECT_0;
    if (outcome.returned) {
        outcome.answered = attempt->answered;
        outcome.elapsedMs = attempt->elapsedMs;
    }
    // Releases the handle only; a send that is still stuck keeps running.
    CloseHandle(thread);
    return outcome;
}

}  // namespace

bool DeadlineProbe::Kept(ProbeCase kind, const ProbeOutcome &outcome) const {
    // With the default deadlines a connect must fail between 450 and 800 ms (500 + 300), and a
    // response between 900 and 1500 ms (1000 + 500).
    const double deadline = DeadlineOf(kind);
    return outcome.measured && outcome.returned && !outcome.guarded && !outcome.answered &&
           !FailedEarly(kind, outcome) && outcome.elapsedMs <= deadline + std::max(300.0, deadline / 2);
}

bool DeadlineProbe::FailedEarly(ProbeCase kind, const ProbeOutcome &outcome) const {
    // The tenth of tolerance allows for timer granularity: with a 500 ms deadline, 449 ms is early
    // and 450 ms is not.
    return outcome.returned && !outcome.answered && outcome.elapsedMs < 0.9 * DeadlineOf(kind);
}

std::vector<std::vector<ProbeOutcome>> DeadlineProbe::Run(const std::string &host,
                                                          const std::vector<ProbeSend> &senders) const {
    // Sized in full before the threads start, so that each one writes an element of its own and
    // nothing is reallocated under them.
    std::vector<std::vector<ProbeOutcome>> outcomes(senders.size(), std::vector<ProbeOutcome>(kProbeCases));
    std::vector<std::thread> cases;
    for (size_t s = 0; s < senders.size(); ++s)
        for (int c = 0; c < kProbeCases; ++c)
            cases.emplace_back(
                [&, s, c] { outcomes[s][c] = RunCase(*this, host, senders[s], static_cast<ProbeCase>(c)); });
    // The threads hold references to the senders and outcomes, so all must end before this
    // returns.
    for (std::thread &one : cases) one.join();
    return outcomes;
}

}  // namespace bench
