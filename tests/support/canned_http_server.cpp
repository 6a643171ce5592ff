/*
 * Runs a loopback HTTP server for tests on a background thread. The constructor binds and listens,
 * reads back the port the kernel picked when given 0, and starts serve. serve polls the listener
 * every 100 ms so it notices the destructor's stop flag. In reply mode each request is read in
 * full, recorded and answered, then closed; in silent mode the connection is held open unanswered
 * until destruction. m_lock guards the reply, the recorded requests and the held connections.
 */
#include "support/canned_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstring>

CannedHttpServer::CannedHttpServer(int port, const char* address_text)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // SO_REUSEADDR lets a fixed port be bound again while an earlier server's connections on it
    // linger in TIME_WAIT.
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, address_text, &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 16);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer()
{
    // The flag and the shutdown come before join so serve leaves its loop within one poll period.
    // close comes after join so the thread never polls a closed descriptor.
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
    for (const int client : m_held)
        close(client);
}

void CannedHttpServer::set_reply(std::string body, int status)
{
    std::lock_guard guard(m_lock);
    m_reply_body = std::move(body);
    m_reply_status = status;
    m_mode = Mode::reply;
}

std::vector<CannedHttpServer::Request> CannedHttpServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void CannedHttpServer::serve()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_connections;
        if (m_mode == Mode::silent) {
            std::lock_guard guard(m_lock);
            m_held.push_back(client);
            continue;
        }
        answer(client);
        close(client);
    }
}

void CannedHttpServer::answer(int client)
{
    std::string received;
    size_t head_end = std::string::npos;
    size_t body_length = 0;
    char buffer[4096];
    while (true) {
        // The head is looked for only until found, and Content-Length is matched
        // case-insensitively; without it the body is taken as empty. With the head ending at 100
        // and a length of 30, reading stops once 100 + 4 + 30 = 134 bytes are in.
        if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
            const char* header = "content-length:";
            std::string lower = received.substr(0, head_end);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t at = lower.find(header);
            body_length = at == std::string::npos ? 0 : std::stoul(lower.substr(at + std::strlen(header)));
        }
        if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length)
            break;
        pollfd readable{client, POLLIN, 0};
        // Five seconds without data, or a closed connection, drops the client without recording a
        // request.
        if (poll(&readable, 1, 5000) <= 0)
            return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        received.append(buffer, static_cast<size_t>(n));
    }
    std::string body;
    int status = 0;
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back({received.substr(0, head_end), received.substr(head_end + 4, body_length)});
        body = m_reply_body;
        status = m_reply_status;
    }
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n";
    const std::string response = head + body;
    for (size_t sent = 0; sent < response.size();) {
        // send may write only part of the response, hence the loop; MSG_NOSIGNAL keeps a client
        // that has gone from raising SIGPIPE.
        const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

std::string zlib_bytes(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    stream.resize(size);
    return stream;
}

std::string inflated(const std::string& stream)
{
    // Output is capped at 1 MiB. A larger text makes uncompress fail and yields empty, as input
    // that is not zlib does.
    std::string text(1 << 20, '\0');
    uLongf size = static_cast<uLongf>(text.size());
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                   static_cast<uLong>(stream.size()))
        != Z_OK)
        return {};
    text.resize(size);
    return text;
}
