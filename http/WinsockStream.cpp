#include "http/WinsockStream.h"

#include <algorithm>
#include <climits>

namespace quorvant::http {
namespace {

constexpr int kDeadlinePassed = -1;

// The step that an operation's result (see Finish) stands for.
StreamStep StepOf(int result, DWORD bytes) {
    if (result == 0) return {StreamStep::Outcome::Done, bytes, 0};
    if (result == kDeadlinePassed) return {StreamStep::Outcome::TimedOut, 0, 0};
    return {StreamStep::Outcome::Failed, 0, result};
}

}  // namespace

StreamStep WinsockStream::Connect(const addrinfo *addresses, uint32_t connectMs) {
    const TickClock clock;
    const uint64_t deadline = clock.NowMs() + connectMs;
    int error = 0;
    for (const addrinfo *address = addresses; address != nullptr; address = address->ai_next) {
        socket_.reset(WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED));
        if (!socket_) {
            error = WSAGetLastError();
            continue;
        }
        error = ConnectOne(*address, MillisecondsLeft(clock, deadline));
        if (error == 0) return StepOf(0, 0);
        socket_.reset();
        if (error == kDeadlinePassed) return StepOf(kDeadlinePassed, 0);
    }
    return {StreamStep::Outcome::Failed, 0, error};
}

// Connects the socket to the address within msLeft: 0, the Winsock error, or
// kDeadlinePassed. The connect is started without blocking and waited for with select(), which
// reports a refused connection at once (WSAPoll does not on older Windows); under Wine this takes
// five server calls where ConnectEx, with the bind it needs and its completion, takes seven. The
// overlapped sends and receives that follow are not affected by the socket's non-blocking mode.
int WinsockStream::ConnectOne(const addrinfo &address, uint32_t msLeft) {
    u_long nonBlocking = 1;
    if (ioctlsocket(socket_.get(), FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
    if (connect(socket_.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    return AwaitConnection(msLeft);
}

// Waits up to msLeft for the started connect to end: 0 once connected, the connect's error, or
// kDeadlinePassed.
int WinsockStream::AwaitConnection(uint32_t msLeft) {
    fd_set connected, failed;
    FD_ZERO(&connected);
    FD_SET(socket_.get(), &connected);
    FD_ZERO(&failed);
    FD_SET(socket_.get(), &failed);
    timeval bound = {static_cast<long>(msLeft / 1000), static_cast<long>(msLeft % 1000 * 1000)};
    const int ready = select(0, nullptr, &connected, &failed, &bound);
    if (ready == SOCKET_ERROR) return WSAGetLastError();
    if (ready == 0) return kDeadlinePassed;
    if (!FD_ISSET(socket_.get(), &failed)) return 0;
    int error = 0;
    int size = sizeof(error);
    if (getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0)
        return WSAGetLastError();
    return error != 0 ? error : WSAECONNREFUSED;
}

StreamStep WinsockStream::WriteSome(const char *data, size_t size, uint32_t msLeft) {
    WSABUF piece = {static_cast<ULONG>(std::min<size_t>(size, INT_MAX)), const_cast<char *>(data)};
    DWORD done = 0;
    const bool started = WSASend(socket_.get(), &piece, 1, nullptr, 0, Start(), nullptr) == 0;
    const int result = Finish(started, msLeft, &done);
    return StepOf(result, done);
}

StreamStep WinsockStream::ReadSome(char *buffer, size_t size, uint32_t msLeft) {
    WSABUF space = {static_cast<ULONG>(std::min<size_t>(size, INT_MAX)), buffer};
    DWORD got = 0, flags = 0;
    const bool started = WSARecv(socket_.get(), &space, 1, nullptr, &flags, Start(), nullptr) == 0;
    const int result = Finish(started, msLeft, &got);
    return StepOf(result, got);
}

// The structure for the next operation; starting it clears the socket's signalled state.
WSAOVERLAPPED *WinsockStream::Start() {
    overlapped_ = WSAOVERLAPPED{};
    overlapped_.hEvent = nullptr;  // the socket itself is signalled when the operation ends
    return &overlapped_;
}

// Ends the operation whose start returned started (false: failed or pending, as the last error
// tells) within msLeft: 0 with the bytes transferred, the Winsock error, or kDeadlinePassed once
// the operation has been cancelled.
int WinsockStream::Finish(bool started, uint32_t msLeft, DWORD *bytes) {
    if (!started) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) return error;
        const DWORD waited = WaitForSingleObject(reinterpret_cast<HANDLE>(socket_.get()), msLeft);
        if (waited != WAIT_OBJECT_0) {
            CancelIoEx(reinterpret_cast<HANDLE>(socket_.get()), &overlapped_);
            DWORD ignored = 0, flags = 0;
            WSAGetOverlappedResult(socket_.get(), &overlapped_, &ignored, TRUE, &flags);
            return waited == WAIT_TIMEOUT ? kDeadlinePassed : static_cast<int>(GetLastError());
        }
    }
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(socket_.get(), &overlapped_, bytes, FALSE, &flags)) return WSAGetLastError();
    return 0;
}

}  // namespace quorvant::http
