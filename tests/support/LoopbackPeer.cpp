/*
 * Plays a scripted HTTP server on a local address. The PeerReply factories describe an answer or a
 * way to misbehave, and the accept thread starts one thread per connection, which reads one
 * request, takes the next reply, carries it out and closes. Script, default reply, records and
 * open connections are shared under one mutex, and a condition variable announces new requests,
 * finished answers and shutdown. Replies should be set before the client connects, because they
 * are handed out as requests come in.
 */
#include "tests/support/LoopbackPeer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

// Content-Length is computed from the body, so "ok" gives 2. The blank line follows `extraHeaders`
// directly, so each extra header must bring its own line end.
PeerReply PeerReply::Status(int status, const std::string &body, const std::string &extraHeaders) {
    PeerReply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

PeerReply PeerReply::Raw(std::string bytes) {
    PeerReply reply;
    reply.bytes = std::move(bytes);
    return reply;
}

PeerReply PeerReply::Close() {
    PeerReply reply;
    reply.kind = Kind::CloseWithoutAnswer;
    return reply;
}

PeerReply PeerReply::Hold() {
    PeerReply reply;
    reply.kind = Kind::Hold;
    return reply;
}

PeerReply PeerReply::Drip(std::string bytes, DWORD intervalMs) {
    PeerReply reply;
    reply.kind = Kind::Drip;
    reply.bytes = std::move(bytes);
    reply.intervalMs = intervalMs;
    return reply;
}

PeerReply PeerReply::ResetAfter(std::string bytes) {
    PeerReply reply;
    reply.kind = Kind::ResetAfter;
    reply.bytes = std::move(bytes);
    return reply;
}

PeerReply PeerReply::DripAfter(std::string bytes, size_t sentAtOnce, DWORD intervalMs) {
    PeerReply reply = Drip(std::move(bytes), intervalMs);
    reply.sentAtOnce = sentAtOnce;
    return reply;
}

// Stores only the header section; Serve generates the body block by block. Large bodies therefore
// need no matching memory.
PeerReply PeerReply::Filled(int status, unsigned long long fillerBytes, DWORD blockIntervalMs) {
    PeerReply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " +
                  std::to_string(fillerBytes) + "\r\n\r\n";
    reply.fillerBytes = fillerBytes;
    reply.intervalMs = blockIntervalMs;
    return reply;
}

// Returns a listening socket that the caller must close, or INVALID_SOCKET. Port 0 lets the system
// pick a free port.
SOCKET ListenOnLoopback(const std::string &address, unsigned short port, bool reuseAddress) {
    // An IPv6 address, else an IPv4 one.
    sockaddr_storage where = {};
    int length = sizeof(sockaddr_in6);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&where);
    auto *v4 = reinterpret_cast<sockaddr_in *>(&where);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
    } else {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    SOCKET listener = socket(where.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return listener;
    if (reuseAddress) {
        BOOL reuse = TRUE;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&reuse),
                   sizeof(reuse));
    }
    if (bind(listener, reinterpret_cast<sockaddr *>(&where), length) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

LoopbackPeer::LoopbackPeer(const std::string &address, unsigned short port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = ListenOnLoopback(address, port);
    // Leaves the peer without an accept thread, which the destructor recognises by the invalid
    // `listener_`.
    if (listener == INVALID_SOCKET) return;
    sockaddr_storage where = {};
    int length = sizeof(where);
    // Asks for the bound address, because with port 0 the real number is known only after binding.
    getsockname(listener, reinterpret_cast<sockaddr *>(&where), &length);
    // The port sits at the same place in both families' addresses.
    port_ = ntohs(reinterpret_cast<const sockaddr_in *>(&where)->sin_port);
    // Must be set before the thread starts, since AcceptLoop reads it without a lock.
    listener_ = listener;
    acceptThread_ = std::thread(&LoopbackPeer::AcceptLoop, this);
}

// The order matters. Setting the flag and shutting down the connections wakes threads that wait or
// receive. The lock is released before joining, because those threads need it to finish. The
// accept thread is joined before the connection threads, as it is the one that adds to their list.
LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (SOCKET connection : openConnections_) shutdown(connection, SD_BOTH);
        changed_.notify_all();
    }
    if (listener_ != INVALID_SOCKET) {
        closesocket(listener_);
        acceptThread_.join();
    }
    for (std::thread &thread : connectionThreads_) thread.join();
    WSACleanup();
}

void LoopbackPeer::Script(std::vector<PeerReply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces what is left of an earlier script instead of adding to it.
    script_.assign(replies.begin(), replies.end());
}

void LoopbackPeer::SetDefault(PeerReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(reply);
}

std::vector<std::string> LoopbackPeer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<unsigned long long> LoopbackPeer::ArrivalNumbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

std::vector<std::string> LoopbackPeer::AnsweredRequests() const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until no answer is in progress, for at most 10 seconds, and then returns what has been
    // completed. A request is counted as being answered in the same step that records it, so there
    // is no gap between the two.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answering_ == 0; });
    return answered_;
}

size_t LoopbackPeer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool LoopbackPeer::WaitForRequests(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false on timeout. True means that the requests were recorded, not that they have
    // been answered.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

PeerReply LoopbackPeer::NextReply() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the script is used up, further requests get the default reply, however many there are.
    if (script_.empty()) return default_;
    PeerReply reply = script_.front();
    script_.pop_front();
    return reply;
}

void LoopbackPeer::AcceptLoop() {
    for (;;) {
        SOCKET connection = accept(listener_, nullptr, nullptr);
        // Closing the listener in the destructor makes accept fail, which is how this loop ends.
        if (connection == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the lock that the destructor holds while setting the flag. A connection
        // accepted too late for its shutdown pass is closed here and gets no thread.
        if (stopping_) {
            closesocket(connection);
            return;
        }
        openConnections_.push_back(connection);
        connectionThreads_.emplace_back(&LoopbackPeer::Serve, this, connection);
    }
}

namespace {

// Content-Length of a request header section; 0 when absent.
size_t ContentLength(const std::string &head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Searching with the preceding line end finds the name only at the start of a line, not inside
    // another header's text.
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the search text: 2 for the line end, 14 for the name and 1 for the
    // colon. strtoul skips the space after it.
    return static_cast<size_t>(std::strtoul(lower.c_str() + at + 17, nullptr, 10));
}

// One counter for the peers of the process, so that arrivals at two peers can be ordered.
unsigned long long NextArrivalNumber() {
    // Starts at 1 and is atomic because peers do not share a mutex.
    static std::atomic<unsigned long long> next{1};
    return next++;
}

bool SendAll(SOCKET connection, const char *data, size_t size) {
    while (size > 0) {
        // send may take less than it is offered, so the loop continues from where it stopped. The
        // cap of 1 MiB keeps the size within an int.
        const int sent = send(connection, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

void LoopbackPeer::Serve(SOCKET connection) {
    DWORD timeout = 10000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout),
               sizeof(timeout));
    std::string received;
    // npos means that the end of the headers has not been seen, so the total size is still
    // unknown.
    size_t expected = std::string::npos;
    char buffer[4096];
    while (expected == std::string::npos || received.size() < expected) {
        int got = recv(connection, buffer, sizeof(buffer), 0);
        // The client closed, the 10 second timeout passed or the destructor shut the connection
        // down. What has arrived is still recorded and gets a reply.
        if (got <= 0) break;
        received.append(buffer, static_cast<size_t>(got));
        size_t end = received.find("\r\n\r\n");
        // The total is the header section, its 4 closing bytes and the body. With the blank line
        // found at 100 and a Content-Length of 5, that is 109.
        if (expected == std::string::npos && end != std::string::npos)
            expected = end + 4 + ContentLength(received.substr(0, end + 2));
    }
    // NextReply takes the mutex itself, so it has to be called before the lock below.
    PeerReply reply = NextReply();
    const bool answer = reply.kind == PeerReply::Kind::Answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(received);
        arrivals_.push_back(NextArrivalNumber());
        if (answer) ++answering_;
        changed_.notify_all();
    }
    if (answer) {
        bool whole = SendAll(connection, reply.bytes.data(), reply.bytes.size());
        const std::string block(64 * 1024, 'x');
        // 150000 filler bytes go out as 65536, 65536 and 18928, with a pause between blocks but
        // not after the last. A failed send ends the loop.
        for (unsigned long long left = reply.fillerBytes; whole && left > 0;) {
            const size_t piece = static_cast<size_t>(std::min<unsigned long long>(left, block.size()));
            whole = SendAll(connection, block.data(), piece);
            left -= piece;
            if (left > 0 && reply.intervalMs > 0) Sleep(reply.intervalMs);
        }
        shutdown(connection, SD_SEND);
        // A request that broke off is answered too, but it does not count among the answered ones.
        const bool wholeRequest = expected != std::string::npos && received.size() >= expected;
        std::lock_guard<std::mutex> lock(mutex_);
        if (whole && wholeRequest) answered_.push_back(received);
        --answering_;
        changed_.notify_all();
    } else if (reply.kind == PeerReply::Kind::Hold) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Keeps the connection open and silent until the peer is destroyed.
        changed_.wait(lock, [&] { return stopping_; });
    } else if (reply.kind == PeerReply::Kind::Drip) {
        // Limits the first part to the reply's size, so the substr below cannot start past the
        // end.
        const size_t atOnce = std::min(reply.sentAtOnce, reply.bytes.size());
        SendAll(connection, reply.bytes.data(), atOnce);
        for (char byte : reply.bytes.substr(atOnce)) {
            if (send(connection, &byte, 1, 0) != 1) break;
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits on the condition variable instead of sleeping, so that destruction cuts a long
            // drip short.
            if (changed_.wait_for(lock, std::chrono::milliseconds(reply.intervalMs),
                                  [&] { return stopping_; }))
                break;
        }
        shutdown(connection, SD_SEND);
    } else if (reply.kind == PeerReply::Kind::ResetAfter) {
        send(connection, reply.bytes.data(), static_cast<int>(reply.bytes.size()), 0);
        Sleep(100);  // lets the bytes arrive before the reset
        linger abort = {1, 0};  // close with RST
        setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort),
                   sizeof(abort));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken off the list before the socket is closed. Otherwise the destructor could shut down
        // a handle value that Windows has already given to another socket. CloseWithoutAnswer
        // matches none of the branches above and comes straight here.
        openConnections_.erase(
            std::remove(openConnections_.begin(), openConnections_.end(), connection),
            openConnections_.end());
    }
    closesocket(connection);
}
