#include "http/HttpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwchar>

#include "http/ResponseReader.h"

namespace quorvant::http {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    SOCKET Get() const { return handle_; }
    void Reset(SOCKET handle) {
        Close();
        handle_ = handle;
    }

private:
    void Close() {
        if (handle_ != INVALID_SOCKET) closesocket(handle_);
        handle_ = INVALID_SOCKET;
    }

    SOCKET handle_ = INVALID_SOCKET;
};

class AddressList {
public:
    AddressList() = default;
    ~AddressList() {
        if (first_ != nullptr) freeaddrinfo(first_);
    }
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;

    addrinfo **Out() { return &first_; }
    const addrinfo *First() const { return first_; }

private:
    addrinfo *first_ = nullptr;
};

std::string WithCode(const std::string &what, int code) {
    return what + " (Winsock error " + std::to_string(code) + ")";
}

// Waits until the socket can be written (or its connect has ended) or read, or the deadline has
// passed: 1 ready, 0 timed out, SOCKET_ERROR on failure.
int WaitReady(SOCKET socket, bool forWriting, Clock::time_point deadline) {
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval timeout;
    timeout.tv_sec = static_cast<long>(micros / 1000000);
    timeout.tv_usec = static_cast<long>(micros % 1000000);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    return select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr,
                  forWriting ? &failed : nullptr, &timeout);
}

int SocketError(SOCKET socket) {
    int error = 0;
    int length = sizeof(error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

// Makes the Winsock start-ups and clean-ups of this process's clients take turns. Under Wine,
// start-ups and clean-ups on several threads at once can miscount, so that one client's clean-up
// ends Winsock, closing every socket of the process, while another client is still exchanging: its
// socket is closed under it, or its handle reused for a third client's socket. A mutex named after
// the process serves for the lock, since the library keeps no global state.
class WinsockStartupTurn {
public:
    WinsockStartupTurn() {
        wchar_t name[64];
        swprintf(name, 64, L"Local\\QuorvantDLL.Winsock.%lu", GetCurrentProcessId());
        mutex_ = CreateMutexW(nullptr, FALSE, name);
        // A holder that never lets go (not one of these turns) costs a delay, never a hang.
        if (mutex_ != nullptr) {
            const DWORD waited = WaitForSingleObject(mutex_, 10000);
            owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~WinsockStartupTurn() {
        if (owned_) ReleaseMutex(mutex_);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    WinsockStartupTurn(const WinsockStartupTurn &) = delete;
    WinsockStartupTurn &operator=(const WinsockStartupTurn &) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

}  // namespace

Client::Client(Deadlines deadlines) : deadlines_(deadlines) {
    WinsockStartupTurn turn;
    WSADATA data;
    startupError_ = WSAStartup(MAKEWORD(2, 2), &data);
}

Client::~Client() {
    if (startupError_ != 0) return;
    WinsockStartupTurn turn;
    WSACleanup();
}

std::unique_ptr<Response> Client::SynchronousRequest(const std::string &host, unsigned short port,
                                                     const Request &request) {
    lastError_.clear();
    const std::string peer = host + ":" + std::to_string(port);
    if (startupError_ != 0) {
        lastError_ = WithCode("Winsock could not be started", startupError_);
        return nullptr;
    }

    // Name resolution.
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, addresses.Out());
    if (resolved != 0 || addresses.First() == nullptr) {
        lastError_ = WithCode("name resolution of " + host + " failed", resolved != 0 ? resolved : WSAHOST_NOT_FOUND);
        return nullptr;
    }

    // Connection: each address in turn, all within the connect deadline.
    const Clock::time_point connectDeadline = Clock::now() + std::chrono::milliseconds(deadlines_.connectMs);
    Socket connection;
    int connectError = 0;
    for (const addrinfo *address = addresses.First(); address != nullptr; address = address->ai_next) {
        connection.Reset(socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        if (connection.Get() == INVALID_SOCKET) {
            connectError = WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        if (ioctlsocket(connection.Get(), FIONBIO, &nonBlocking) != 0) {
            connectError = WSAGetLastError();
            connection.Reset(INVALID_SOCKET);
            continue;
        }
        if (connect(connection.Get(), address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
            connectError = 0;
            break;
        }
        connectError = WSAGetLastError();
        if (connectError == WSAEWOULDBLOCK) {
            const int ready = WaitReady(connection.Get(), true, connectDeadline);
            if (ready == 0) {
                lastError_ = "connect to " + peer + " timed out after " +
                             std::to_string(deadlines_.connectMs) + " ms";
                return nullptr;
            }
            connectError = ready == SOCKET_ERROR ? WSAGetLastError() : SocketError(connection.Get());
            if (connectError == 0) break;
        }
        connection.Reset(INVALID_SOCKET);
    }
    if (connection.Get() == INVALID_SOCKET) {
        lastError_ = WithCode("connect to " + peer + " failed", connectError);
        return nullptr;
    }

    // Sending; the response deadline runs from here.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlines_.responseMs);
    const std::string timedOut =
        "no complete response from " + peer + " within " + std::to_string(deadlines_.responseMs) + " ms";
    const std::string text = request.WireText(host);
    size_t sent = 0;
    while (sent < text.size()) {
        const int piece = static_cast<int>(std::min<size_t>(text.size() - sent, INT_MAX));
        const int done = send(connection.Get(), text.data() + sent, piece, 0);
        if (done > 0) {
            sent += static_cast<size_t>(done);
            continue;
        }
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            lastError_ = WithCode("sending the request to " + peer + " failed", error);
            return nullptr;
        }
        const int ready = WaitReady(connection.Get(), true, deadline);
        if (ready == 0) {
            lastError_ = timedOut;
            return nullptr;
        }
        if (ready == SOCKET_ERROR) {
            lastError_ = WithCode("sending the request to " + peer + " failed", WSAGetLastError());
            return nullptr;
        }
    }

    // Receiving, until the response is complete or fails.
    ResponseReader reader;
    char buffer[16 * 1024];
    while (reader.GetState() == ResponseReader::State::Reading) {
        const int ready = WaitReady(connection.Get(), false, deadline);
        if (ready == 0) {
            lastError_ = timedOut;
            return nullptr;
        }
        if (ready == SOCKET_ERROR) {
            lastError_ = WithCode("waiting for the response from " + peer + " failed", WSAGetLastError());
            return nullptr;
        }
        const int got = recv(connection.Get(), buffer, sizeof(buffer), 0);
        if (got > 0) {
            reader.Feed(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            reader.Finish();
        } else {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) continue;
            lastError_ = WithCode("the connection to " + peer + " broke while reading the response", error);
            return nullptr;
        }
    }
    if (reader.Failed()) {
        lastError_ = std::string(ResponseReader::FailureText(reader.GetFailure())) + " (" + peer + ")";
        return nullptr;
    }

    auto response = std::make_unique<Response>();
    response->status = reader.Status();
    response->header = reader.HeaderText();
    response->body = reader.Body();
    return response;
}

}  // namespace quorvant::http
