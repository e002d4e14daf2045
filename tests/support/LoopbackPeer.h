// An HTTP peer on a loopback address: it records each request's raw bytes exactly as received
// and answers each connection as scripted.
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A listening TCP socket on address:port (port 0 picks a free one), or INVALID_SOCKET. The
// address is numeric, IPv4 or IPv6.
SOCKET ListenOnLoopback(const std::string &address, unsigned short port, bool reuseAddress = false);

struct PeerReply {
    enum class Kind { Answer, CloseWithoutAnswer, Hold, Drip, ResetAfter };
    Kind kind = Kind::Answer;
    std::string bytes;  // the raw response, for Answer, Drip and ResetAfter
    DWORD intervalMs = 0;  // for Drip; for Answer, the pause between two filler blocks
    size_t sentAtOnce = 0;  // for Drip: the first bytes go out at once, the rest one at a time
    unsigned long long fillerBytes = 0;  // for Answer: this many 'x' follow the bytes, in blocks

    static PeerReply Status(int status, const std::string &body = "",
                            const std::string &extraHeaders = "");
    static PeerReply Raw(std::string bytes);
    static PeerReply Close();
    static PeerReply Hold();  // keeps the connection open and silent until the peer stops
    // Sends the bytes one at a time, intervalMs apart, then closes (or stops early with the peer).
    static PeerReply Drip(std::string bytes, DWORD intervalMs);
    // Sends the bytes, then resets the connection (RST) instead of closing it.
    static PeerReply ResetAfter(std::string bytes);
    // Sends the first sentAtOnce bytes at once and drips the rest.
    static PeerReply DripAfter(std::string bytes, size_t sentAtOnce, DWORD intervalMs);
    // A response with a body of fillerBytes 'x', made as it is sent (the peer never holds it
    // whole), in blocks of 64 KiB with blockIntervalMs between two blocks.
    static PeerReply Filled(int status, unsigned long long fillerBytes, DWORD blockIntervalMs = 0);
};

class LoopbackPeer {
public:
    // Port 0 picks a free port.
    explicit LoopbackPeer(const std::string &address, unsigned short port = 80);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool Listening() const { return listener_ != INVALID_SOCKET; }
    unsigned short Port() const { return port_; }

    // Replies for the next connections, in order; after them every connection gets the default.
    void Script(std::vector<PeerReply> replies);
    void SetDefault(PeerReply reply);

    std::vector<std::string> Requests() const;
    size_t RequestCount() const;
    // The arrival number of each of Requests(), in the same order. One counter numbers the
    // requests of every peer of the process, so the numbers order arrivals at two peers.
    std::vector<unsigned long long> ArrivalNumbers() const;
    // The whole requests whose connection got its whole Answer reply, in the order answered.
    // Waits (up to 10 s) for answers still being sent: a client may read its answer before the
    // peer has finished sending it.
    std::vector<std::string> AnsweredRequests() const;
    bool WaitForRequests(size_t count, DWORD timeoutMs) const;

private:
    void AcceptLoop();
    void Serve(SOCKET connection);
    PeerReply NextReply();

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::vector<std::thread> connectionThreads_;
    std::vector<SOCKET> openConnections_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<PeerReply> script_;
    PeerReply default_ = PeerReply::Status(200);
    std::vector<std::string> requests_;
    std::vector<unsigned long long> arrivals_;
    std::vector<std::string> answered_;
    size_t answering_ = 0;  // connections that were given an Answer and are still sending it
};
