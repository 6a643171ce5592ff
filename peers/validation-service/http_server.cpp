#include "peers/validation-service/http_server.h"

#include "peers/validation-service/body_budget.h"
#include "peers/validation-service/request_deadline.h"
#include "peers/validation-service/service_log.h"
#include "peers/validation-service/work_queue.h"

#include <microhttpd.h>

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
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace validation {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> header(const HttpRequest& request, std::string_view name)
{
    std::optional<std::string> found;
    for (const auto& [key, value] : request.headers)
        if (key == name)
            found = found ? *found + "," + value : value;
    return found;
}

// The request target as it came: the path (without its leading '/') and the query.
void take_target(std::string_view target, HttpRequest& request)
{
    if (target.substr(0, 7) == "http://")  // absolute form, as sent to proxies
        target = target.substr(std::min(target.size(), target.find('/', 7)));
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (!request.path.empty() && request.path.front() == '/')
        request.path.erase(0, 1);
}

// What is wrong with a request, and the reply that says so.
struct Refusal {
    int status;
    std::string_view text;
};

// The refusal of a body this server will not read, judged by the head.
std::optional<Refusal> body_refusal(const HttpRequest& request, size_t max_body)
{
    const auto length = header(request, "content-length");
    if (!length && !header(request, "transfer-encoding"))
        return request.method == "POST" ? std::optional<Refusal>(Refusal{411, "Content-Length required"}) : std::nullopt;
    if (!length)
        return std::nullopt;  // chunked: measured as it arrives
    if (length->empty() || length->size() > 18 || !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Refusal{400, "malformed Content-Length"};
    if (std::stoull(*length) > max_body)
        return Refusal{413, "request body too large"};
    return std::nullopt;
}

// The size of the head as it came, to within the spaces around header values.
size_t head_size(const HttpRequest& request, std::string_view target)
{
    size_t size = request.method.size() + target.size() + 12;  // " ", " HTTP/1.1\r\n"
    for (const auto& [name, value] : request.headers)
        size += name.size() + value.size() + 4;  // ": ", "\r\n"
    return size + 2;
}

std::string peer_of(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET)
        return "?";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
    return text;
}

MHD_Result collect_header(void* headers, MHD_ValueKind, const char* key, const char* value)
{
    static_cast<HeaderList*>(headers)->emplace_back(lower(key ? key : ""), value ? value : "");
    return MHD_YES;
}

constexpr std::string_view kNoWorker = "no worker in time";

// How long a stop waits for the replies of the requests that were handled.
constexpr std::chrono::seconds kReplyGrace{2};

// How much of a refused body is read and dropped, in bodies of the largest size.
constexpr size_t kDropLimitFactor = 4;

// One request, from its request line to its reply.
struct Pending {
    explicit Pending(const char* raw_target)
        : target(raw_target ? raw_target : "/") {}

    std::string target;
    HttpRequest request;
    bool head_seen = false;
    RequestDeadline::Watch* watch = nullptr;  // the connection's, when it has one
    size_t budgeted = 0;                      // body bytes taken from the budget
    std::optional<Refusal> refusal;
    size_t dropped = 0;  // body bytes read past a refusal
    bool queued = false;
    std::optional<HttpReply> reply;  // written by a worker before it resumes the connection
};

// The event loops of one run() and the workers behind them.
class Daemon {
public:
    Daemon(const HttpHandler& handler, const HttpHandler& busy, const HttpLimits& limits)
        : m_handler(handler)
        , m_busy(busy)
        , m_limits(limits)
        , m_deadline(std::chrono::milliseconds(limits.head_timeout_ms), std::chrono::milliseconds(limits.body_timeout_ms))
        , m_budget(limits.max_body_bytes_held)
        , m_queue(limits.workers, limits.max_waiting, std::chrono::milliseconds(limits.max_wait_ms))
    {
    }

    // Takes no more connections, refuses the requests still waiting, lets the
    // running ones finish, then closes every connection.
    ~Daemon()
    {
        if (!m_daemon)
            return;
        MHD_quiesce_daemon(m_daemon);  // the listening socket stays the server's
        m_queue.stop();
        // The replies of the handled requests are on their way out; let them go.
        std::unique_lock lock(m_mutex);
        m_all_answered.wait_for(lock, kReplyGrace, [this] { return m_in_work == 0; });
        lock.unlock();
        MHD_stop_daemon(m_daemon);
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool start(int listen_fd, std::string& error);

private:
    static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* upload, size_t* upload_size, void** context);
    static void* on_request_line(void* self, const char* uri, MHD_Connection* connection);
    static void on_connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code);
    static void on_completed(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code);
    static void on_library_message(void* self, const char* format, va_list arguments);

    MHD_Result on_head(MHD_Connection* connection, const char* method, Pending& pending);
    MHD_Result on_body_end(MHD_Connection* connection, Pending& pending);
    bool budget_body(Pending& pending, size_t size);
    bool take_body(Pending& pending, const char* data, size_t size);
    MHD_Result start_work(MHD_Connection* connection, Pending& pending);
    HttpReply handle(const HttpRequest& request) const;
    HttpReply busy_reply(const HttpRequest& request, std::string_view reason) const;
    MHD_Result refuse(MHD_Connection* connection, const Pending& pending) const;
    static MHD_Result answer(MHD_Connection* connection, const HttpReply& reply);

    const HttpHandler& m_handler;
    const HttpHandler& m_busy;
    const HttpLimits& m_limits;
    RequestDeadline m_deadline;  // outlives the daemon, which reports every closed connection to it
    BodyBudget m_budget;
    WorkQueue m_queue;
    std::mutex m_mutex;
    std::condition_variable m_all_answered;
    int m_in_work = 0;  // requests given to the queue and not yet completed; guarded by m_mutex
    MHD_Daemon* m_daemon = nullptr;
};

bool Daemon::start(int listen_fd, std::string& error)
{
    const unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    const auto idle_seconds = static_cast<unsigned int>((m_limits.request_timeout_ms + 999) / 1000);
    // The connection's memory holds its head and its read and write buffers.
    const size_t memory = std::max<size_t>(2 * m_limits.max_head_bytes, 8192);
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Daemon::on_request, this, MHD_OPTION_EXTERNAL_LOGGER, &Daemon::on_library_message,
        this, MHD_OPTION_LISTEN_SOCKET, listen_fd,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int>(std::max(1, m_limits.event_threads)),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(m_limits.max_connections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned int>(m_limits.max_connections_per_address),
        MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory,
        MHD_OPTION_URI_LOG_CALLBACK, &Daemon::on_request_line, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Daemon::on_connection, this, MHD_OPTION_NOTIFY_COMPLETED, &Daemon::on_completed,
        this, MHD_OPTION_END);
    if (!m_daemon)
        error = "the HTTP event loops cannot start";
    return m_daemon != nullptr;
}

MHD_Result Daemon::on_request(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                              const char* upload, size_t* upload_size, void** context)
{
    auto& daemon = *static_cast<Daemon*>(self);
    auto* pending = static_cast<Pending*>(*context);
    if (!pending) {  // no request-line report came first
        pending = new Pending(url);
        *context = pending;
    }
    if (!pending->head_seen)
        return daemon.on_head(connection, method, *pending);
    if (*upload_size != 0) {
        const bool keep_reading = daemon.take_body(*pending, upload, *upload_size);
        *upload_size = 0;
        return keep_reading ? MHD_YES : MHD_NO;
    }
    return daemon.on_body_end(connection, *pending);
}

MHD_Result Daemon::on_body_end(MHD_Connection* connection, Pending& pending)
{
    if (!m_deadline.body_arrived(pending.watch))
        return MHD_NO;  // answered 408 already
    if (pending.refusal)
        return refuse(connection, pending);
    // The whole body is in: only now may the reply (even a busy one) go out.
    if (pending.reply)
        return answer(connection, *pending.reply);
    return pending.queued ? MHD_YES : start_work(connection, pending);
}

// The raw target, before the library decodes it: the handler gets it as it came.
void* Daemon::on_request_line(void*, const char* uri, MHD_Connection*)
{
    return new Pending(uri);
}

void Daemon::on_connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code)
{
    auto& daemon = *static_cast<Daemon*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        if (*context)
            daemon.m_deadline.forget(static_cast<RequestDeadline::Watch*>(*context));
        *context = nullptr;
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info)
        *context = daemon.m_deadline.watch(info->connect_fd, peer_of(connection));
}

void Daemon::on_completed(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode)
{
    auto* pending = static_cast<Pending*>(*context);
    auto& daemon = *static_cast<Daemon*>(self);
    if (pending)
        daemon.m_budget.give_back(pending->budgeted);
    if (pending && pending->queued) {
        const std::lock_guard lock(daemon.m_mutex);
        if (--daemon.m_in_work == 0)
            daemon.m_all_answered.notify_all();
    }
    delete pending;
    *context = nullptr;
}

void Daemon::on_library_message(void*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string_view message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    log_line("http: " + printable(message));
}

MHD_Result Daemon::on_head(MHD_Connection* connection, const char* method, Pending& pending)
{
    pending.head_seen = true;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info && info->socket_context) {
        pending.watch = static_cast<RequestDeadline::Watch*>(info->socket_context);
        if (!m_deadline.head_arrived(pending.watch))
            return MHD_NO;  // answered 408 already
    }
    HttpRequest& request = pending.request;
    request.method = method ? method : "";
    take_target(pending.target, request);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_header, &request.headers);
    request.peer = peer_of(connection);
    if (head_size(request, pending.target) > m_limits.max_head_bytes)
        pending.refusal = Refusal{431, "request head too large"};
    else
        pending.refusal = body_refusal(request, m_limits.max_body_bytes);
    // A refused body is not read: the client may not even send it.
    if (pending.refusal) {
        m_deadline.body_arrived(pending.watch);
        return refuse(connection, pending);
    }
    const auto length = header(request, "content-length");
    if (length && !budget_body(pending, std::stoull(*length))) {
        m_deadline.body_arrived(pending.watch);
        return answer(connection, busy_reply(request, "the body bytes held are at their bound"));
    }
    request.body.reserve(pending.budgeted);
    return MHD_YES;
}

// Takes `size` more body bytes from the budget: false when the budget is spent.
bool Daemon::budget_body(Pending& pending, size_t size)
{
    if (!m_budget.take(size))
        return false;
    pending.budgeted += size;
    return true;
}

// A chunked body that grows too large is read on and dropped, up to a bound,
// so that its refusal reaches the client (a reply can go out only once the
// body is in); past the bound the connection is closed. A body whose length
// was given has its bytes budgeted already.
bool Daemon::take_body(Pending& pending, const char* data, size_t size)
{
    std::string& body = pending.request.body;
    if (!pending.refusal && body.size() + size > m_limits.max_body_bytes)
        pending.refusal = Refusal{413, "request body too large"};
    else if (!pending.refusal && body.size() + size > pending.budgeted && !budget_body(pending, body.size() + size - pending.budgeted))
        pending.refusal = Refusal{503, "service busy; try again later"};
    if (pending.refusal && !body.empty())
        std::string().swap(body);
    if (!pending.refusal) {
        body.append(data, size);
        return true;
    }
    pending.dropped += size;
    return pending.dropped <= kDropLimitFactor * m_limits.max_body_bytes;
}

// The handler runs on a worker while the connection sleeps; the worker wakes it with the reply.
MHD_Result Daemon::start_work(MHD_Connection* connection, Pending& pending)
{
    pending.queued = true;
    {
        const std::lock_guard lock(m_mutex);
        ++m_in_work;
    }
    MHD_suspend_connection(connection);
    const auto reply_with = [connection, &pending](HttpReply reply) {
        pending.reply = std::move(reply);
        MHD_resume_connection(connection);
    };
    WorkQueue::Job job{[this, &pending, reply_with] { reply_with(handle(pending.request)); },
                       [this, &pending, reply_with] { reply_with(busy_reply(pending.request, kNoWorker)); }};
    if (!m_queue.submit(std::move(job)))
        reply_with(busy_reply(pending.request, "too many requests waiting"));
    return MHD_YES;
}

HttpReply Daemon::handle(const HttpRequest& request) const
{
    try {
        return m_handler(request);
    } catch (const std::exception& error) {
        log_line(request.peer + " failed: " + printable(error.what()));
        return text_reply(500, "internal error");
    }
}

HttpReply Daemon::busy_reply(const HttpRequest& request, std::string_view reason) const
{
    log_line(request.peer + " " + printable(request.method, 16) + " /" + printable(request.path) + " refused: busy, " + std::string(reason));
    return m_busy ? m_busy(request) : text_reply(503, "service busy; try again later");
}

MHD_Result Daemon::refuse(MHD_Connection* connection, const Pending& pending) const
{
    log_line(pending.request.peer + " refused: " + std::to_string(pending.refusal->status) + " " + std::string(pending.refusal->text));
    return answer(connection, text_reply(pending.refusal->status, pending.refusal->text));
}

MHD_Result Daemon::answer(MHD_Connection* connection, const HttpReply& reply)
{
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!reply.content_type.empty())
        MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

HttpReply text_reply(int status, std::string_view text)
{
    return HttpReply{status, "text/plain; charset=utf-8", std::string(text) + "\n", {}};
}

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits, HttpHandler busy)
    : m_handler(std::move(handler))
    , m_busy(std::move(busy))
    , m_limits(limits)
    , m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HttpServer::~HttpServer()
{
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
    m_listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    if (m_listen_fd < 0 || setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 || bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(m_listen_fd, 1024) != 0) {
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

bool HttpServer::run(std::string& error)
{
    if (m_listen_fd < 0) {
        error = "not listening";
        return false;
    }
    Daemon daemon(m_handler, m_busy, m_limits);
    if (!daemon.start(m_listen_fd, error))
        return false;
    for (;;) {
        pollfd wake{m_wake_fd, POLLIN, 0};
        if (poll(&wake, 1, -1) > 0 || errno != EINTR)
            return true;
    }
}

void HttpServer::stop()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(m_wake_fd, &one, sizeof one);
}

}  // namespace validation
