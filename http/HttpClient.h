// A plain HTTP/1.1 client on Winsock: one request per connection, no TLS, proxy, redirects or
// retries.
#pragma once

#include <memory>
#include <string>

#include "handle/NamedMutexGuard.h"
#include "http/Exchange.h"
#include "http/HttpRequest.h"

namespace quorvant::http {

struct Deadlines {
    unsigned connectMs = 10000;   // to establish the connection
    unsigned responseMs = 20000;  // from the start of sending to the end of the response
};

class Client {
public:
    // Starts Winsock for the client's lifetime (the host process may not have).
    explicit Client(Deadlines deadlines = Deadlines{});
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Connects to host:port (each of its IPv4 and IPv6 addresses in turn, within the connect
    // deadline), sends the request and reads the whole response, on a connection of its own that
    // is closed before returning. A response of any status, or null when none came (then
    // LastErrorText() says why).
    std::unique_ptr<Response> SynchronousRequest(const std::string &host, unsigned short port,
                                                 const Request &request);

    const std::string &LastErrorText() const { return lastError_; }

private:
    Deadlines deadlines_;
    NamedMutex winsockTurn_;  // the start-up and the clean-up take turns with other clients'
    int startupError_ = 0;  // of WSAStartup; 0 when Winsock is started
    std::string lastError_;
};

}  // namespace quorvant::http
