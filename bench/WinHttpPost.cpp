/*
 * Sends one POST through WinHTTP and gives back its status and body, or the error code of the call
 * that failed. Session, connection and request are opened in that order, each from the one before,
 * so the deadlines set on the session are in place before anything is sent. ReadResponseBody then
 * drains the body through two lambdas that use the still open request.
 */
#include <windows.h>
#include <winhttp.h>

#include "bench/PlatformSenders.h"
#include "handle/UniqueHandle.h"

namespace bench {
namespace {

void CloseInternetHandle(HINTERNET handle) { WinHttpCloseHandle(handle); }
using Handle = quorvant::UniqueHandle<HINTERNET, CloseInternetHandle>;

// Widens each char by itself, with no code page, so a byte above 0x7F would turn into a wrong
// character without an error.
std::wstring Wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }  // ASCII only

// Must run right after the failed call, before another API call replaces the thread's last error.
// In a return statement it runs before the local handles are destroyed, so closing them cannot
// change the code.
PostResult Failed() {
    PostResult result;
    result.error = GetLastError();
    return result;
}

}  // namespace

PostResult WinHttpPost(const PostForm &form, const quorvant::http::Deadlines &deadlines, DeadlinesOn on) {
    Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.get() == nullptr) return Failed();
    const int connectMs = static_cast<int>(deadlines.connectMs), responseMs = static_cast<int>(deadlines.responseMs);
    // The first 0 sets no limit on name resolution; a numeric host has no name to look up.
    if (!WinHttpSetTimeouts(session.get(), 0, connectMs, responseMs, responseMs)) return Failed();
    Handle connection(WinHttpConnect(session.get(), Wide(form.host).c_str(), form.port, 0));
    if (connection.get() == nullptr) return Failed();
    Handle request(WinHttpOpenRequest(connection.get(), L"POST", Wide(form.path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (request.get() == nullptr) return Failed();
    DWORD responseTimeout = deadlines.responseMs;
    if (on == DeadlinesOn::EveryHandle &&
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                          sizeof(responseTimeout)))
        return Failed();
    const std::wstring headers = Wide(form.headers);
    const DWORD bodySize = static_cast<DWORD>(form.body.size());
    // The body size is passed twice, as the data given here and as the total, so the whole body
    // goes out with this call and no later write is needed.
    if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            const_cast<char *>(form.body.data()), bodySize, bodySize, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return Failed();
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return Failed();
    return ReadResponseBody(
        status, [&](char *buffer, DWORD capacity, DWORD *got) { return WinHttpReadData(request.get(), buffer, capacity, got); },
        [&](DWORD *length) {
            DWORD lengthSize = sizeof(*length);
            return WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, length, &lengthSize, WINHTTP_NO_HEADER_INDEX) != FALSE;
        });
}

}  // namespace bench
