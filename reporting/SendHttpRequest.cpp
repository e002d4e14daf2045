// Sends one report request to port 80 of its host and traces the exchange on the debugger output.
#include "http/HttpClient.h"
#include "http/HttpRequest.h"
#include "reporting/ReportingClient.h"

namespace quorvant::reporting {

namespace {
constexpr unsigned short kHttpPort = 80;
}

BOOL ReportingClient::SendHttpRequest(const std::string &host, const http::Request &request) {
    http::Client client;
    std::unique_ptr<http::Response> response =
        client.SynchronousRequest(host, kHttpPort, request);

    OutputDebugStringA("\r\n");
    OutputDebugStringA(request.GenerateRequestText().c_str());
    OutputDebugStringA("\r\n\r\n");
    if (!response) {
        OutputDebugStringA(client.LastErrorText().c_str());
        OutputDebugStringA("\r\n");
        return FALSE;
    }
    OutputDebugStringA(response->header.c_str());
    OutputDebugStringA("\r\n");
    OutputDebugStringA(response->body.c_str());
    OutputDebugStringA("\r\n");
    return TRUE;
}

}  // namespace quorvant::reporting
