#include "http/HttpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <climits>
#include <string>

#include "http/ResponseReader.h"

namespace quorvant::http {
namespace {

// Deadlines in milliseconds of GetTickCount64 (std::chrono's clock would link in a threads
// library's clock functions).
using TimePoint = ULONGLONG;
TimePoint Now() { return GetTickCount64(); }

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

// Milliseconds left before the deadline; 0 once it has passed.
DWORD MillisecondsLeft(TimePoint deadline) {
    const TimePoint now = Now();
    if (deadline <= now) return 0;
    return static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

constexpr int kDeadlinePassed = -1;

// One overlapped operation at a time on a socket, completed or cancelled before the next one
// starts. The thread waits on the operation's event with the time left: under Wine a select()
// wait, and a blocking call with a socket time-out, each cost several times as much as the
// operation itself.
class Operation {
public:
    Operation() : event_(WSACreateEvent()) {}
    ~Operation() {
        if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    bool Ready() const { return event_ != WSA_INVALID_EVENT; }

    // The structure for the next operation; starting it clears the event.
    WSAOVERLAPPED *Start() {
        overlapped_ = WSAOVERLAPPED{};
        overlapped_.hEvent = event_;
        return &overlapped_;
    }

    // Ends the operation whose start returned started (false: failed or pending, as the last
    // error tells) before the deadline: 0 with the bytes transferred, the Winsock error, or
    // kDeadlinePassed once the operation has been cancelled.
    int Finish(SOCKET socket, bool started, TimePoint deadline, DWORD *bytes) {
        if (!started) {
            const int error = WSAGetLastError();
            if (error != WSA_IO_PENDING) return error;
            const DWORD waited = WaitForSingleObject(event_, MillisecondsLeft(deadline));
            if (waited != WAIT_OBJECT_0) {
                CancelIoEx(reinterpret_cast<HANDLE>(socket), &overlapped_);
                DWORD ignored = 0, flags = 0;
                WSAGetOverlappedResult(socket, &overlapped_, &ignored, TRUE, &flags);
                return waited == WAIT_TIMEOUT ? kDeadlinePassed : static_cast<int>(GetLastError());
            }
        }
        DWORD flags = 0;
        if (!WSAGetOverlappedResult(socket, &overlapped_, bytes, FALSE, &flags)) return WSAGetLastError();
        return 0;
    }

private:
    WSAEVENT event_;
    WSAOVERLAPPED overlapped_ = {};
};

// Connects the overlapped socket to the address before the deadline: 0, the Winsock error, or
// kDeadlinePassed. Without SO_UPDATE_CONNECT_CONTEXT the socket serves WSASend and WSARecv, all
// that is done with it.
int ConnectBefore(SOCKET socket, const addrinfo &address, Operation &operation, TimePoint deadline) {
    LPFN_CONNECTEX connectEx = nullptr;
    GUID id = WSAID_CONNECTEX;
    DWORD size = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof(id), &connectEx, sizeof(connectEx),
                 &size, nullptr, nullptr) != 0)
        return WSAGetLastError();
    // ConnectEx wants a bound socket: the wildcard address of the address's family, any port.
    sockaddr_storage local = {};
    local.ss_family = static_cast<short>(address.ai_family);
    if (bind(socket, reinterpret_cast<const sockaddr *>(&local), static_cast<int>(address.ai_addrlen)) != 0)
        return WSAGetLastError();
    DWORD ignored = 0;
    const bool started = connectEx(socket, address.ai_addr, static_cast<int>(address.ai_addrlen), nullptr, 0,
                                   nullptr, operation.Start()) != FALSE;
    return operation.Finish(socket, started, deadline, &ignored);
}

// Makes the Winsock start-ups and clean-ups of this process's clients take turns. Under Wine,
// start-ups and clean-ups on several threads at once can miscount, so that one client's clean-up
// ends Winsock, closing every socket of the process, while another client is still exchanging: its
// socket is closed under it, or its handle reused for a third client's socket. A mutex named after
// the process serves for the lock, since the library keeps no global state.
class WinsockStartupTurn {
public:
    WinsockStartupTurn() {
        mutex_ = CreateMutexW(nullptr, FALSE, MutexName().c_str());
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
    // "Local\QuorvantDLL.Winsock." and the process id in decimal (not through swprintf, which
    // links in the C library's whole wide printf: about 25 KB of the DLL).
    static std::wstring MutexName() {
        std::wstring digits;
        for (DWORD id = GetCurrentProcessId(); digits.empty() || id != 0; id /= 10)
            digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + id % 10));
        return L"Local\\QuorvantDLL.Winsock." + digits;
    }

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
    hints.ai_family = AF_UNSPEC;  // IPv4 and IPv6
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
    const TimePoint connectDeadline = Now() + deadlines_.connectMs;
    Socket connection;
    Operation operation;  // declared after the socket: nothing is pending once the socket closes
    if (!operation.Ready()) {
        lastError_ = WithCode("connect to " + peer + " failed", WSAGetLastError());
        return nullptr;
    }
    int connectError = 0;
    for (const addrinfo *address = addresses.First(); address != nullptr; address = address->ai_next) {
        connection.Reset(WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED));
        if (connection.Get() == INVALID_SOCKET) {
            connectError = WSAGetLastError();
            continue;
        }
        connectError = ConnectBefore(connection.Get(), *address, operation, connectDeadline);
        if (connectError == 0) break;
        if (connectError == kDeadlinePassed) {
            lastError_ = "connect to " + peer + " timed out after " +
                         std::to_string(deadlines_.connectMs) + " ms";
            return nullptr;
        }
        connection.Reset(INVALID_SOCKET);
    }
    if (connection.Get() == INVALID_SOCKET) {
        lastError_ = WithCode("connect to " + peer + " failed", connectError);
        return nullptr;
    }

    // Sending; the response deadline runs from here.
    const TimePoint deadline = Now() + deadlines_.responseMs;
    const std::string timedOut =
        "no complete response from " + peer + " within " + std::to_string(deadlines_.responseMs) + " ms";
    std::string text = request.WireText(host);
    size_t sent = 0;
    while (sent < text.size()) {
        WSABUF piece = {static_cast<ULONG>(std::min<size_t>(text.size() - sent, INT_MAX)), text.data() + sent};
        DWORD done = 0;
        const bool started = WSASend(connection.Get(), &piece, 1, nullptr, 0, operation.Start(), nullptr) == 0;
        const int error = operation.Finish(connection.Get(), started, deadline, &done);
        if (error == 0 && done > 0) {
            sent += done;
            continue;
        }
        lastError_ = error == kDeadlinePassed ? timedOut
                                              : WithCode("sending the request to " + peer + " failed",
                                                         error != 0 ? error : WSAECONNRESET);
        return nullptr;
    }

    // Receiving, until the response is complete or fails.
    ResponseReader reader;
    char buffer[16 * 1024];
    while (reader.GetState() == ResponseReader::State::Reading) {
        WSABUF space = {sizeof(buffer), buffer};
        DWORD got = 0, flags = 0;
        const bool started = WSARecv(connection.Get(), &space, 1, nullptr, &flags, operation.Start(), nullptr) == 0;
        const int error = operation.Finish(connection.Get(), started, deadline, &got);
        if (error == 0) {
            if (got > 0) {
                reader.Feed(buffer, got);
            } else {
                reader.Finish();
            }
            continue;
        }
        lastError_ = error == kDeadlinePassed
                         ? timedOut
                         : WithCode("the connection to " + peer + " broke while reading the response", error);
        return nullptr;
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
