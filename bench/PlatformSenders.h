// One POST through each of the platform's own HTTP stacks, WinHTTP and WinINet, as the reporting
// layer sends: a session, a connection and a request of its own for each send, all closed before
// the send returns, with the layer's deadlines set where the stack takes them. The strings are
// converted for the stack within the send.
#pragma once

#include <windows.h>

#include <string>

#include "http/HttpClient.h"

namespace bench {

struct PostForm {
    std::string host;     // a numeric IPv4 address
    unsigned short port = 80;
    std::string path;
    std::string headers;  // "Name: value" lines, each ended by CR LF; the stack adds Host and Content-Length
    std::string body;
};

struct PostResult {
    bool complete = false;  // a status line came and the body was read to its end, whole
    unsigned long status = 0;
    std::string body;
    unsigned long error = 0;  // GetLastError() of the call that failed
};

// Where a sender sets its deadlines: on every handle that takes them (the timed sends), or on the
// session alone, which on Windows its connections and requests inherit.
enum class DeadlinesOn { EveryHandle, SessionOnly };

// WinHttpSetTimeouts on the session: the connect time-out, and the send and receive time-outs
// (each bounds one operation). On every handle, also WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT on
// the request: the wait for the response's header.
PostResult WinHttpPost(const PostForm &form, const quorvant::http::Deadlines &deadlines,
                       DeadlinesOn on = DeadlinesOn::EveryHandle);

// INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT
// on the session; on every handle, on the connection and the request as well.
PostResult WinInetPost(const PostForm &form, const quorvant::http::Deadlines &deadlines,
                       DeadlinesOn on = DeadlinesOn::EveryHandle);

// The rest of a response whose status came: the body read through read(buffer, size, &got) until it
// gives 0 bytes, whole when it is as long as the Content-Length that queryLength(&length) reads, if
// any (a body cut short by a closing peer reads as an ordinary end to both stacks).
template <typename Read, typename QueryLength>
PostResult ReadResponseBody(DWORD status, Read read, QueryLength queryLength) {
    PostResult result;
    result.status = status;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!read(buffer, static_cast<DWORD>(sizeof(buffer)), &got)) {
            result.error = GetLastError();
            return result;
        }
        if (got == 0) break;
        result.body.append(buffer, got);
    }
    DWORD length = 0;
    const bool hasLength = queryLength(&length);
    result.complete = status >= 100 && (!hasLength || length == result.body.size());
    return result;
}

}  // namespace bench
