// A small HTTP server on loopback for the request tests: it answers every
// request with one configured reply (or never answers) and keeps what it
// received.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CannedHttpServer {
public:
    enum class Mode { reply,
                      silent };

    // Listens on `address`:`port` (0: any free port).
    explicit CannedHttpServer(int port = 0, const char* address = "127.0.0.1");
    ~CannedHttpServer();

    int port() const { return m_port; }
    void set_reply(std::string body, int status = 200);
    void set_mode(Mode mode) { m_mode = mode; }

    struct Request {
        std::string head;  // request line and headers
        std::string body;
    };
    std::vector<Request> requests() const;
    int connections() const { return m_connections; }

private:
    void serve();
    void answer(int client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_connections = 0;
    std::atomic<Mode> m_mode = Mode::reply;
    mutable std::mutex m_lock;
    std::string m_reply_body;
    int m_reply_status = 200;
    std::vector<Request> m_requests;
    std::vector<int> m_held;  // clients of the silent mode, kept open
    std::thread m_thread;
};

// The zlib stream of `text` (default level), as the service sends its replies.
std::string zlib_bytes(const std::string& text);
// The inflated form of a zlib stream; empty when it is not one.
std::string inflated(const std::string& stream);
