// The byte stream of a TCP connection on Winsock: a connect bounded with select(), then overlapped
// WSASend and WSARecv, each waited for on the socket itself with the time left.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "handle/UniqueHandle.h"
#include "http/Exchange.h"

namespace quorvant::http {

inline void CloseSocket(SOCKET socket) { closesocket(socket); }
inline void FreeAddresses(addrinfo *addresses) { freeaddrinfo(addresses); }

using UniqueSocket = UniqueHandle<SOCKET, CloseSocket, INVALID_SOCKET>;
using UniqueAddresses = UniqueHandle<addrinfo *, FreeAddresses>;

// GetTickCount64 (std::chrono's clock would link in a threads library's clock functions).
class TickClock final : public Clock {
public:
    uint64_t NowMs() const override { return GetTickCount64(); }
};

// One overlapped operation at a time, completed or cancelled before the next one starts. The
// thread waits on the socket itself, which the system signals when an operation without an event
// ends: under Wine a select() wait before each read or write, and a blocking call with a socket
// time-out, each cost several times as much as the operation itself, and an event of its own two
// more server calls.
class WinsockStream final : public ByteStream {
public:
    // Connects to each address of the list in turn until one takes, all within connectMs: Done,
    // Failed with the error of the last address tried, or TimedOut (no further address is tried).
    StreamStep Connect(const addrinfo *addresses, uint32_t connectMs);

    StreamStep WriteSome(const char *data, size_t size, uint32_t msLeft) override;
    StreamStep ReadSome(char *buffer, size_t size, uint32_t msLeft) override;

private:
    int ConnectOne(const addrinfo &address, uint32_t msLeft);
    int AwaitConnection(uint32_t msLeft);
    WSAOVERLAPPED *Start();
    int Finish(bool started, uint32_t msLeft, DWORD *bytes);

    // Destroyed in reverse: the socket closes first, with no operation pending (each one is
    // completed or cancelled before the next starts).
    WSAOVERLAPPED overlapped_ = {};
    UniqueSocket socket_;
};

}  // namespace quorvant::http
