// An HTTP peer for timing: one thread that serves connections one after another, reads each
// request whole and answers it at once with fixed bytes. It holds no per-connection state, so it
// neither slows down nor grows over thousands of exchanges.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

class BenchPeer {
public:
    BenchPeer(const std::string &address, unsigned short port);
    ~BenchPeer();
    BenchPeer(const BenchPeer &) = delete;
    BenchPeer &operator=(const BenchPeer &) = delete;

    bool Listening() const { return listener_ != INVALID_SOCKET; }
    // Requests read whole and answered so far.
    size_t Served() const { return served_.load(); }

    static const std::string &Reply();

private:
    void Serve();

    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<size_t> served_{0};
    std::thread thread_;
};
