// An HTTP peer for timing: one thread that serves connections one after another, reads each
// request whole and answers it at once with fixed bytes. It holds no per-connection state, so it
// neither slows down nor grows over thousands of exchanges. A request is counted before its answer
// goes out, so a sender that has its response also finds its request counted.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

class BenchPeer {
public:
    // With an expected body, the requests that carry exactly that body are counted apart.
    BenchPeer(const std::string &address, unsigned short port, std::string expectedBody = {});
    ~BenchPeer();
    BenchPeer(const BenchPeer &) = delete;
    BenchPeer &operator=(const BenchPeer &) = delete;

    bool Listening() const { return listener_ != INVALID_SOCKET; }
    // Requests read whole and answered so far.
    size_t Served() const { return served_.load(); }
    // Of those, the requests whose body was the expected one.
    size_t Matched() const { return matched_.load(); }

    static const std::string &Reply();

private:
    void Serve();

    SOCKET listener_ = INVALID_SOCKET;
    std::string expectedBody_;
    std::atomic<size_t> served_{0};
    std::atomic<size_t> matched_{0};
    std::thread thread_;
};
