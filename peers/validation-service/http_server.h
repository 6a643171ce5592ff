// A small HTTP/1.1 server: one thread per connection, one request per
// connection (every reply closes it), hard limits on size, time and the
// number of connections, so that no client can block or exhaust the service.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace validation {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;   // below the root, without the leading '/' and the query, not decoded
    std::string query;  // after '?', not decoded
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
    int request_timeout_ms = 10000;  // to receive a whole request, and again to send the reply
    int max_connections = 64;
};

class HttpServer {
public:
    explicit HttpServer(HttpHandler handler, HttpLimits limits = {});
    // Stops and waits for every connection to end; run() must have returned.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds `address` (dotted IPv4) and `port` (0: any free port).
    bool listen(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return m_port; }

    // Serves until stop(); returns at once when listen() did not succeed.
    void run();
    // Safe from any thread and from a signal handler.
    void stop();

private:
    void accept_one();
    void serve(int fd, const std::string& peer);
    void connection_ended();

    HttpHandler m_handler;
    HttpLimits m_limits;
    int m_listen_fd = -1;
    int m_wake_fd = -1;  // readable once stop() was called
    uint16_t m_port = 0;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_connections = 0;  // guarded by m_mutex
};

}  // namespace validation
