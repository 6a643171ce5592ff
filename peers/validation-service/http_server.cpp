#include "peers/validation-service/http_server.h"

#include "peers/validation-service/service_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace validation {
namespace {

using Clock = std::chrono::steady_clock;

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string serialise(const HttpReply& reply)
{
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)) + "\r\n";
    out += "Content-Type: " + reply.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + reply.body;
}

// One client socket, read and written against a deadline; stop() of the
// server ends every wait at once.
class Connection {
public:
    Connection(int fd, int wake_fd, int timeout_ms) : m_fd(fd), m_wake_fd(wake_fd), m_timeout_ms(timeout_ms) {}

    // Appends what arrives; false on end of stream, error, time-out or stop.
    bool receive(std::string& buffer)
    {
        if (!wait_for(POLLIN))
            return false;
        char chunk[8192];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    bool send_all(std::string_view data)
    {
        while (!data.empty()) {
            if (!wait_for(POLLOUT))
                return false;
            const ssize_t n = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Lets the client read the whole reply before the socket closes: a close
    // with unread request bytes would reset the connection and lose the reply.
    void finish()
    {
        shutdown(m_fd, SHUT_WR);
        m_deadline = Clock::now() + std::chrono::seconds(1);
        std::string ignored;
        while (ignored.size() < 65536 && receive(ignored)) {
        }
    }

    void restart_clock()
    {
        m_deadline = Clock::now() + std::chrono::milliseconds(m_timeout_ms);
        m_timed_out = false;
    }
    // Whether the last wait failed because the time was up (not because the client left).
    bool timed_out() const { return m_timed_out; }

private:
    bool wait_for(short events)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            pollfd fds[2] = {{m_fd, events, 0}, {m_wake_fd, POLLIN, 0}};
            const int ready = left > 0 ? poll(fds, 2, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            m_timed_out = ready == 0;
            return ready > 0 && fds[1].revents == 0;
        }
    }

    int m_fd;
    int m_wake_fd;
    int m_timeout_ms;
    Clock::time_point m_deadline = Clock::now();
    bool m_timed_out = false;
};

// What went wrong while reading a request; the reply that says so.
struct Refusal {
    int status;
    std::string_view text;
};

// "METHOD target HTTP/1.x"; the target gives the path (without its leading '/') and the query.
std::optional<Refusal> parse_request_line(std::string_view line, HttpRequest& request)
{
    const size_t first_space = line.find(' ');
    const size_t second_space = line.find(' ', first_space + 1);
    if (first_space == 0 || first_space == std::string_view::npos || second_space == std::string_view::npos ||
        second_space == first_space + 1 || line.find(' ', second_space + 1) != std::string_view::npos)
        return Refusal{400, "malformed request line"};
    const std::string_view version = line.substr(second_space + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return Refusal{505, "only HTTP/1.0 and HTTP/1.1 are spoken here"};
    request.method = line.substr(0, first_space);
    std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    if (target.substr(0, 7) == "http://")  // absolute form, as sent to proxies
        target = target.substr(std::min(target.size(), target.find('/', 7)));
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (!request.path.empty() && request.path.front() == '/')
        request.path.erase(0, 1);
    return std::nullopt;
}

// "Name: value" lines; folded (continued) lines are refused.
std::optional<Refusal> parse_header_lines(std::string_view lines, HttpRequest& request)
{
    while (!lines.empty()) {
        const size_t end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos || trim(line.substr(0, colon)).size() != colon)
            return Refusal{400, "malformed header line"};
        request.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return std::nullopt;
}

// The request line and the header lines (without the blank line).
std::optional<Refusal> parse_head(std::string_view head, HttpRequest& request)
{
    const size_t line_end = head.find("\r\n");
    if (auto refusal = parse_request_line(head.substr(0, line_end), request))
        return refusal;
    return parse_header_lines(line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2), request);
}

std::optional<std::string> header(const HttpRequest& request, std::string_view name)
{
    std::optional<std::string> found;
    for (const auto& [key, value] : request.headers)
        if (key == name)
            found = found ? *found + "," + value : value;
    return found;
}

// The body length the request announces, or the refusal of a length this server will not read.
std::optional<Refusal> body_length(const HttpRequest& request, size_t max_body, size_t& length)
{
    length = 0;
    if (header(request, "transfer-encoding"))
        return Refusal{501, "chunked request bodies are not supported; send Content-Length"};
    const auto value = header(request, "content-length");
    if (!value)
        return request.method == "POST" ? std::optional<Refusal>(Refusal{411, "Content-Length required"}) : std::nullopt;
    if (value->empty() || value->size() > 18 || !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Refusal{400, "malformed Content-Length"};
    length = std::stoull(*value);
    if (length > max_body)
        return Refusal{413, "request body too large"};
    return std::nullopt;
}

std::string peer_address(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// One request as read from a connection: a refusal says why there is none;
// neither a request nor a refusal means the client left or the server stops.
struct ReadResult {
    std::optional<HttpRequest> request;
    std::optional<Refusal> refusal;
};

ReadResult read_request(Connection& connection, const HttpLimits& limits)
{
    const auto lost = [&]() -> ReadResult {
        return connection.timed_out() ? ReadResult{std::nullopt, Refusal{408, "request timed out"}} : ReadResult{};
    };
    std::string buffer;
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() <= limits.max_head_bytes)
        if (!connection.receive(buffer))
            return buffer.empty() ? ReadResult{} : lost();
    if (head_end == std::string::npos || head_end > limits.max_head_bytes)
        return {std::nullopt, Refusal{431, "request head too large"}};
    HttpRequest request;
    size_t length = 0;
    if (auto refusal = parse_head(std::string_view(buffer).substr(0, head_end), request))
        return {std::nullopt, refusal};
    if (auto refusal = body_length(request, limits.max_body_bytes, length))
        return {std::nullopt, refusal};
    request.body = buffer.substr(head_end + 4);
    const auto expect = header(request, "expect");
    if (expect && lower(*expect) == "100-continue" && request.body.size() < length &&
        !connection.send_all("HTTP/1.1 100 Continue\r\n\r\n"))
        return {};
    while (request.body.size() < length)
        if (!connection.receive(request.body))
            return lost();
    request.body.resize(length);  // bytes past the announced body are not this request's
    return {std::move(request), std::nullopt};
}

void refuse(Connection& connection, const std::string& peer, const Refusal& refusal)
{
    log_line(peer + " refused: " + std::to_string(refusal.status) + " " + std::string(refusal.text));
    connection.restart_clock();
    if (connection.send_all(serialise(text_reply(refusal.status, refusal.text))))
        connection.finish();
}

}  // namespace

HttpReply text_reply(int status, std::string_view text)
{
    return HttpReply{status, "text/plain; charset=utf-8", std::string(text) + "\n", {}};
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits)
    : m_handler(std::move(handler)), m_limits(limits), m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HttpServer::~HttpServer()
{
    stop();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_connections == 0; });
    lock.unlock();
    if (m_listen_fd >= 0)
        close(m_listen_fd);
    if (m_wake_fd >= 0)
        close(m_wake_fd);
}

bool HttpServer::listen(const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "\"" + address + "\" is not a dotted IPv4 address";
        return false;
    }
    if (m_wake_fd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    m_listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (m_listen_fd < 0 || setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(m_listen_fd, 128) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (m_listen_fd >= 0)
            close(m_listen_fd);
        m_listen_fd = -1;
        return false;
    }
    socklen_t size = sizeof local;
    getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
    return true;
}

void HttpServer::run()
{
    if (m_listen_fd < 0)
        return;
    for (;;) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            accept_one();
    }
}

void HttpServer::stop()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(m_wake_fd, &one, sizeof one);
}

void HttpServer::accept_one()
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int fd = accept4(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors or memory: the pending connection stays readable, so pause instead of spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    const std::string peer = peer_address(address);
    {
        const std::lock_guard lock(m_mutex);
        if (m_connections >= m_limits.max_connections) {
            log_line(peer + " refused: 503 too many connections");
            const std::string busy = serialise(text_reply(503, "too many connections"));
            [[maybe_unused]] const ssize_t ignored = send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            return;
        }
        ++m_connections;
    }
    try {
        std::thread([this, fd, peer] {
            serve(fd, peer);
            close(fd);
            connection_ended();
        }).detach();
    } catch (const std::system_error&) {
        close(fd);
        connection_ended();
    }
}

void HttpServer::connection_ended()
{
    // Notified under the lock: once the count reaches 0 the destructor may run.
    const std::lock_guard lock(m_mutex);
    --m_connections;
    m_idle.notify_all();
}

void HttpServer::serve(int fd, const std::string& peer)
{
    Connection connection(fd, m_wake_fd, m_limits.request_timeout_ms);
    connection.restart_clock();
    ReadResult read = read_request(connection, m_limits);
    if (read.refusal)
        return refuse(connection, peer, *read.refusal);
    if (!read.request)
        return;
    read.request->peer = peer;
    HttpReply reply;
    try {
        reply = m_handler(*read.request);
    } catch (const std::exception& error) {
        log_line(peer + " failed: " + printable(error.what()));
        reply = text_reply(500, "internal error");
    }
    connection.restart_clock();
    if (connection.send_all(serialise(reply)))
        connection.finish();
}

}  // namespace validation
