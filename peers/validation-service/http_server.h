// The service's HTTP/1.1 server, on libmicrohttpd: one request per connection
// (every reply closes it), hard limits on size, time and the number of
// connections, and a bounded number of handlers at once, so that no client
// can block or exhaust the service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace validation {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;    // below the root, without the leading '/' and the query, not decoded
    std::string query;   // after '?', not decoded
    HeaderList headers;  // names in lower case
    std::string body;
    std::string peer;  // dotted IPv4 address of the client
};

struct HttpReply {
    int status = 200;
    std::string content_type;
    std::string body;
    HeaderList headers;  // beyond Content-Type, Content-Length and Connection
};

// A short text/plain reply, for refusals.
HttpReply text_reply(int status, std::string_view text);

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

struct HttpLimits {
    size_t max_head_bytes = 16 * 1024;
    size_t max_body_bytes = 1 << 20;
    size_t max_body_bytes_held = 32 << 20;  // over all requests at once; beyond it, the busy reply
    int head_timeout_ms = 3000;             // from the connection to the end of the request head
    int body_timeout_ms = 5000;             // from the end of the head to the end of the body
    int request_timeout_ms = 10000;         // idle time allowed while the body arrives or the reply leaves
    int max_connections = 1000;             // beyond them, clients wait to be taken
    int max_connections_per_address = 64;   // beyond them, connections are closed at once
    int event_threads = 2;                  // the event loops that read requests and send replies
    int workers = 2;                        // handlers that run at once (each may hash a password)
    size_t max_waiting = 1000;              // complete requests waiting for a worker
    int max_wait_ms = 20000;                // longest wait for a worker (well within a client's 30 s); then the busy reply
};

// Requests are read by the event loops of libmicrohttpd (epoll, a thread
// pool) while the handler runs on a few workers, so that neither slow
// clients nor slow handlers hold up the reading of other requests.
class HttpServer {
public:
    // `busy` answers a request that found no worker in time (default: 503).
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {}, HttpHandler busy = {});
    // run() must have returned.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds `address` (dotted IPv4) and `port` (0: any free port).
    bool listen(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return m_port; }

    // Serves until stop(), then closes every connection; false with `error`
    // set at once when listen() did not succeed or the event loops cannot start.
    bool run(std::string& error);
    // Safe from any thread and from a signal handler.
    void stop();

private:
    HttpHandler m_handler;
    HttpHandler m_busy;
    HttpLimits m_limits;
    int m_listen_fd = -1;
    int m_wake_fd = -1;  // readable once stop() was called
    uint16_t m_port = 0;
};

}  // namespace validation
