#include "http/HttpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "handle/NamedMutexGuard.h"
#include "http/WinsockStream.h"

namespace quorvant::http {
namespace {

// Workaround for Wine: there, Winsock start-ups and clean-ups on several threads at once can
// miscount, so that one client's clean-up ends Winsock, closing every socket of the process,
// while another client is still exchanging: its socket is closed under it, or its handle reused
// for a third client's socket. So the clients of a process take turns to start and clean up
// Winsock, under a mutex named after the process (the library keeps no global state). A holder
// that never lets go (not one of these turns) costs a delay of the bound, never a hang.
constexpr DWORD kWinsockTurnBoundMs = 10000;

// "Local\QuorvantDLL.Winsock." and the process id in decimal (not through swprintf, which links
// in the C library's whole wide printf: about 25 KB of the DLL).
std::wstring WinsockTurnName() {
    std::wstring digits;
    for (DWORD id = GetCurrentProcessId(); digits.empty() || id != 0; id /= 10)
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + id % 10));
    return L"Local\\QuorvantDLL.Winsock." + digits;
}

}  // namespace

// One mutex handle serves both turns of a client; it is owned from its creation when no other
// client has the mutex open, which spares the server a wait.
Client::Client(Deadlines deadlines) : deadlines_(deadlines), winsockTurn_(WinsockTurnName()) {
    winsockTurn_.Acquire(kWinsockTurnBoundMs);
    WSADATA data;
    startupError_ = WSAStartup(MAKEWORD(2, 2), &data);
    winsockTurn_.Release();
}

Client::~Client() {
    if (startupError_ != 0) return;
    winsockTurn_.Acquire(kWinsockTurnBoundMs);
    WSACleanup();
    winsockTurn_.Release();
}

std::unique_ptr<Response> Client::SynchronousRequest(const std::string &host, unsigned short port,
                                                     const Request &request) {
    lastError_.clear();
    const std::string peer = host + ":" + std::to_string(port);
    if (startupError_ != 0) {
        lastError_ = WithErrorCode("Winsock could not be started", startupError_);
        return nullptr;
    }

    // Name resolution.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;  // IPv4 and IPv6
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    UniqueAddresses addresses;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, addresses.put());
    if (resolved != 0 || !addresses) {
        lastError_ = WithErrorCode("name resolution of " + host + " failed",
                                   resolved != 0 ? resolved : WSAHOST_NOT_FOUND);
        return nullptr;
    }

    // Connection: each address in turn, all within the connect deadline.
    WinsockStream stream;
    const StreamStep connected = stream.Connect(addresses.get(), deadlines_.connectMs);
    if (connected.outcome == StreamStep::Outcome::TimedOut) {
        lastError_ = "connect to " + peer + " timed out after " + std::to_string(deadlines_.connectMs) + " ms";
        return nullptr;
    }
    if (connected.outcome == StreamStep::Outcome::Failed) {
        lastError_ = WithErrorCode("connect to " + peer + " failed", connected.error);
        return nullptr;
    }

    // The exchange; its deadline runs from the start of sending.
    const TickClock clock;
    return Exchange(stream, clock, request.WireText(host), deadlines_.responseMs, peer, lastError_);
}

}  // namespace quorvant::http
