/*
 * Sends one POST through WinINet's ANSI calls, so the strings go in without widening. The
 * deadlines go on the session first and, for EveryHandle, again on the connection and the request
 * as each is opened, all before the send that waits on them. A failed step returns at once with
 * its error code; otherwise ReadResponseBody reads the body and judges whether it is whole.
 */
#include <windows.h>
#include <wininet.h>

#include <utility>

#include "bench/PlatformSenders.h"
#include "handle/UniqueHandle.h"

namespace bench {
namespace {

void CloseInternetHandle(HINTERNET handle) { InternetCloseHandle(handle); }
using Handle = quorvant::UniqueHandle<HINTERNET, CloseInternetHandle>;

PostResult Failed() {
    PostResult result;
    result.error = GetLastError();
    return result;
}

// Stops at the first option that is refused and makes no further call, so the last error is still
// that option's when the caller turns to Failed().
bool SetTimeouts(HINTERNET handle, const quorvant::http::Deadlines &deadlines) {
    const std::pair<DWORD, DWORD> timeouts[] = {{INTERNET_OPTION_CONNECT_TIMEOUT, deadlines.connectMs},
                                                {INTERNET_OPTION_SEND_TIMEOUT, deadlines.responseMs},
                                                {INTERNET_OPTION_RECEIVE_TIMEOUT, deadlines.responseMs}};
    // Iterates by copy because the array is const and InternetSetOptionA takes a pointer to
    // non-const data.
    for (auto timeout : timeouts)
        if (!InternetSetOptionA(handle, timeout.first, &timeout.second, sizeof(timeout.second))) return false;
    return true;
}

}  // namespace

PostResult WinInetPost(const PostForm &form, const quorvant::http::Deadlines &deadlines, DeadlinesOn on) {
    Handle session(InternetOpenA(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (session.get() == nullptr) return Failed();
    if (!SetTimeouts(session.get(), deadlines)) return Failed();
    Handle connection(InternetConnectA(session.get(), form.host.c_str(), form.port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.get() == nullptr) return Failed();
    if (on == DeadlinesOn::EveryHandle && !SetTimeouts(connection.get(), deadlines)) return Failed();
    // Nothing cached, no cookies, no dialogs: the request goes out as formed.
    const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    Handle request(HttpOpenRequestA(connection.get(), "POST", form.path.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (request.get() == nullptr) return Failed();
    if (on == DeadlinesOn::EveryHandle && !SetTimeouts(request.get(), deadlines)) return Failed();
    // This one call sends the headers and body and waits for the response's header, so the status
    // can be queried straight after it; WinHTTP needs a separate receive call for that.
    if (!HttpSendRequestA(request.get(), form.headers.c_str(), static_cast<DWORD>(form.headers.size()),
                          const_cast<char *>(form.body.data()), static_cast<DWORD>(form.body.size())))
        return Failed();
    DWORD status = 0;
    // In and out: it must hold the buffer's capacity before the query, which overwrites it with
    // the size written.
    DWORD size = sizeof(status);
    if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return Failed();
    return ReadResponseBody(
        status, [&](char *buffer, DWORD capacity, DWORD *got) { return InternetReadFile(request.get(), buffer, capacity, got); },
        [&](DWORD *length) {
            DWORD lengthSize = sizeof(*length);
            // False when the response has no Content-Length, and then a body of any length counts
            // as whole. With a Content-Length of 200 and 120 bytes read, complete stays false
            // although error stays 0.
            return HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length, &lengthSize,
                                  nullptr) != FALSE;
        });
}

}  // namespace bench
