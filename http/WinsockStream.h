// The byte stream of a TCP connection on Winsock: overlapped ConnectEx, WSASend and WSARecv, each
// waited for on the stream's event with the time left.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "http/Exchange.h"

namespace quorvant::http {

// GetTickCount64 (std::chrono's clock would link in a threads library's clock functions).
class TickClock final : public Clock {
public:
    uint64_t NowMs() const override { return GetTickCount64(); }
};

// One overlapped operation at a time, completed or cancelled before the next one starts. The
// thread waits on the operation's event: under Wine a select() wait, and a blocking call with a
// socket time-out, each cost several times as much as the operation itself.
class WinsockStream final : public ByteStream {
public:
    WinsockStream();  // makes the event; WSAGetLastError() says why when it is not Ready()
    ~WinsockStream() override;
    WinsockStream(const WinsockStream &) = delete;
    WinsockStream &operator=(const WinsockStream &) = delete;

    bool Ready() const { return event_ != WSA_INVALID_EVENT; }

    // Connects to each address of the list in turn until one takes, all within connectMs: Done,
    // Failed with the error of the last address tried, or TimedOut (no further address is tried).
    StreamStep Connect(const addrinfo *addresses, uint32_t connectMs);

    StreamStep WriteSome(const char *data, size_t size, uint32_t msLeft) override;
    StreamStep ReadSome(char *buffer, size_t size, uint32_t msLeft) override;

private:
    int ConnectOne(const addrinfo &address, ULONGLONG deadline);
    WSAOVERLAPPED *Start();
    int Finish(bool started, uint32_t msLeft, DWORD *bytes);
    void CloseSocket();

    SOCKET socket_ = INVALID_SOCKET;
    WSAEVENT event_;  // closed after the socket: nothing is pending once the socket closes
    WSAOVERLAPPED overlapped_ = {};
};

}  // namespace quorvant::http
