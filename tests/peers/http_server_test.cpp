/*
 * Tests drive an HttpServer over real loopback sockets. Each test starts the server with chosen
 * HttpLimits on a kernel-picked port and runs its event loop on a separate thread. Raw-socket
 * helpers connect from a chosen loopback source address, send every byte, and collect replies
 * until the peer closes, a marker shows up or a deadline passes. The handler echoes method, path,
 * query and body, so a reply's body shows what the server parsed, and it records how many handlers
 * run at once. TearDown must stop the server, join the loop thread and only then destroy the
 * server; some tests call it early to time the stop.
 */
#include "peers/validation-service/http_server.h"

#include "service_fixture.h"
#include "support/wait.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace validation;
using Clock = std::chrono::steady_clock;

namespace {

// A connection to 127.0.0.1:port from `from` (any loopback address), or -1.
int connect_to(uint16_t port, const char* from = "127.0.0.1")
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On TCP, connect can complete through the listen backlog before the server accepts; the
    // limit-in-all test relies on a third connect succeeding while it is not yet taken.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, std::string_view text)
{
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE in the test process; on any error the rest is dropped silently and the caller
        // sees it in the reply.
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// What arrives until the peer closes, `until` shows up, or `timeout_ms` passes.
std::string receive(int fd, int timeout_ms, std::string_view until = {})
{
    std::string data;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // With an empty `until` only the deadline or a close ends the loop; with a marker, reading
    // stops as soon as the collected data contains it, even mid-chunk.
    while (Clock::now() < deadline && (until.empty() || data.find(until) == std::string::npos)) {
        pollfd ready{fd, POLLIN, 0};
        // The wait is recomputed each pass so the total never exceeds timeout_ms, and it is
        // clamped to 0 because a negative poll timeout would block forever; e.g. 200 ms total with
        // data after 150 ms leaves about 50 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&ready, 1, static_cast<int>(std::max<long>(left, 0))) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly close by the server, negative an error; both end the read with
        // whatever arrived.
        if (n <= 0)
            break;
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

// One connection, one request, then everything until the server closes; the "connect failed" text
// has no blank line, so body_of turns it into an empty body.
std::string round_trip(uint16_t port, std::string_view request, int timeout_ms = 5000, const char* from = "127.0.0.1")
{
    const int fd = connect_to(port, from);
    if (fd < 0)
        return "connect failed";
    send_text(fd, request);
    std::string reply = receive(fd, timeout_ms);
    close(fd);
    return reply;
}

// The body is everything after the first blank line, e.g. "HTTP/1.1 200 OK\r\n...\r\n\r\nGET q?|"
// gives "GET q?|"; a reply with no header end, including an empty one, gives "".
std::string body_of(const std::string& reply)
{
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// A server whose handler echoes "METHOD path?query|body", on a free port of
// 127.0.0.1; it takes `work_ms` for each request and counts how many run at once.
class HttpServerTest : public ::testing::Test {
protected:
    // Port 0 asks the kernel for a free port; port() then reports the one assigned.
    void start(HttpLimits limits, int work_ms = 0)
    {
        server = std::make_unique<HttpServer>(
            [this, work_ms](const HttpRequest& request) {
                // The compare-exchange loop raises most_running to the current count: on failure
                // `most` is reloaded, and the loop ends once the value is stored or another thread
                // already recorded a count at least as high.
                const int now_running = ++running;
                for (int most = most_running; now_running > most && !most_running.compare_exchange_weak(most, now_running);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(work_ms));
                // The count is dropped before the throw so a failing request does not leave
                // `running` raised for later checks.
                --running;
                // The server hands the path over without its leading slash, so "GET /throw" lands
                // here; the test expects the exception to become a 500.
                if (request.path == "throw")
                    throw std::runtime_error("handler failed");
                // Empty query and body still print their separators: "GET /" yields "GET ?|", and
                // "POST /p?x=1" with body "abc" yields "POST p?x=1|abc".
                return HttpReply{200, "text/plain", request.method + " " + request.path + "?" + request.query + "|" + request.body, {}};
            },
            limits);
        std::string error;
        ASSERT_TRUE(server->listen("127.0.0.1", 0, error)) << error;
        // run blocks until stop; its failure text is reported from the loop thread.
        runner = std::thread([this] {
            std::string failure;
            EXPECT_TRUE(server->run(failure)) << failure;
        });
    }

    // stop comes first because run only returns after it; join precedes reset so the loop thread
    // never touches a destroyed server. After a test's own call, server is null, so the
    // framework's later call returns at once.
    void TearDown() override
    {
        if (!server)
            return;
        server->stop();
        runner.join();
        server.reset();
    }

    uint16_t port() const { return server->port(); }

    std::unique_ptr<HttpServer> server;
    std::thread runner;
    // Handlers currently inside the callback; most_running holds the peak ever seen.
    std::atomic<int> running = 0;
    std::atomic<int> most_running = 0;
};

TEST_F(HttpServerTest, ReadsRequestsByTheirLengthAndRefusesWhatItWillNotRead)
{
    // A 2000-byte header passes the 1024-byte head limit and expects 431; a 4097-byte body passes
    // the 4096 limit and expects 413.
    start({.max_head_bytes = 1024, .max_body_bytes = 4096, .request_timeout_ms = 2000, .max_connections = 8});
    // Each case is a name, the raw request and the expectation: an echoed body, a status-line
    // prefix, or empty for a connection closed without a reply. The chunk size 1001 is hex for
    // 4097, one over max_body_bytes; "bytes past the body" shows that only Content-Length bytes
    // are read.
    const std::vector<std::tuple<const char*, std::string, std::string>> cases{
        {"leading slash", "POST /kzr_validate/server HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "POST kzr_validate/server?|abc"},
        {"no leading slash", "POST net_data/server HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "POST net_data/server?|abc"},
        {"absolute form", "POST http://h:80/game_data/server?x=1 HTTP/1.0\r\ncontent-LENGTH: 2\r\n\r\nab",
         "POST game_data/server?x=1|ab"},
        {"bytes past the body", "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", "POST p?|abc"},
        {"GET without body", "GET /outLogin.aspx?userid=a HTTP/1.1\r\nHost: x\r\n\r\n", "GET outLogin.aspx?userid=a|"},
        {"no request line", "GARBAGE\r\n\r\n", ""},
        {"other version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505"},
        {"header without colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400"},
        {"folded header, joined", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "GET ?|"},
        {"POST without length", "POST /p HTTP/1.1\r\n\r\nabc", "HTTP/1.1 411"},
        {"length not a number", "POST /p HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", "HTTP/1.1 400"},
        {"negative length", "POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400"},
        {"body too large", "POST /p HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", "HTTP/1.1 413"},
        {"chunked", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "POST p?|abc"},
        {"chunked, too large", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1001\r\n" + std::string(4097, 'a') + "\r\n0\r\n\r\n",
         "HTTP/1.1 413"},
        {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"handler throws", "GET /throw HTTP/1.1\r\n\r\n", "HTTP/1.1 500"},
    };
    for (const auto& [what, request, expected] : cases) {
        const std::string reply = round_trip(port(), request);
        if (expected.empty()) {  // not HTTP: closed without a word
            EXPECT_EQ(reply, "") << what;
            continue;
        }
        // Every reply, success or error, must announce Connection: close, so each connection
        // carries a single request.
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << what << ": " << reply;
        // rfind(x, 0) == 0 is a starts-with test on the status line.
        if (expected.rfind("HTTP/", 0) == 0)
            EXPECT_EQ(reply.rfind(expected, 0), 0u) << what << ": " << reply;
        else
            EXPECT_EQ(body_of(reply), expected) << what << ": " << reply;
    }
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBody)
{
    start({});
    const int fd = connect_to(port());
    send_text(fd, "POST /p HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    // Reading stops at the first blank line, so the interim 100 reply is checked alone before the
    // body is sent; without it the read times out after 2 s and returns "".
    EXPECT_EQ(receive(fd, 2000, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    send_text(fd, "abc");
    EXPECT_EQ(body_of(receive(fd, 2000)), "POST p?|abc");
    close(fd);
}

TEST_F(HttpServerTest, ASilentClientBlocksNobodyAndIsDroppedAfterItsTime)
{
    start({.head_timeout_ms = 1500});
    const int silent = connect_to(port());
    // The head stops mid-header name, so the server holds an unfinished request on this socket.
    send_text(silent, "POST /p HTTP/1.1\r\nContent-Le");

    const auto begin = Clock::now();
    EXPECT_EQ(body_of(round_trip(port(), "GET /q HTTP/1.1\r\n\r\n")), "GET q?|");
    // The complete request must be answered well before the silent client's 1500 ms head time runs
    // out.
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000));

    const std::string timed_out = receive(silent, 5000);
    EXPECT_EQ(timed_out.rfind("HTTP/1.1 408", 0), 0u) << timed_out;
    // "request timed out\n" is 18 bytes, which matches the Content-Length checked next.
    EXPECT_EQ(body_of(timed_out), "request timed out\n") << "the whole reply, by its Content-Length";
    EXPECT_NE(timed_out.find("Content-Length: 18\r\n"), std::string::npos) << timed_out;
    close(silent);
}

// The event loops' own time-out counts idle time only; the head has a fixed time from the start.
TEST_F(HttpServerTest, AClientThatTricklesItsHeadIsCutAtTheHeadDeadline)
{
    start({.head_timeout_ms = 1500, .request_timeout_ms = 10000});
    const int trickler = connect_to(port());
    const auto begin = Clock::now();
    const std::string head = "GET /slow HTTP/1.1\r\nX-Padding: " + std::string(200, 'a');
    std::string reply;
    // One byte every ~200 ms would need over 40 s for this head, so only the 1500 ms head deadline
    // can end it, expected between 1.4 s and 3 s.
    for (const char byte : head) {
        send_text(trickler, std::string_view(&byte, 1));
        reply += receive(trickler, 200);
        if (!reply.empty())
            break;
    }
    const auto cut_after = Clock::now() - begin;
    EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
    EXPECT_GE(cut_after, std::chrono::milliseconds(1400));
    EXPECT_LT(cut_after, std::chrono::milliseconds(3000));
    close(trickler);
}

// The body, too, has a fixed time from the end of the head: a byte now and
// then keeps the connection from being idle, but not from being cut.
TEST_F(HttpServerTest, AClientThatTricklesItsBodyIsCutAtTheBodyDeadline)
{
    // begin is taken after the head is complete, so the 1500 ms body time is measured from there;
    // 200 bytes at ~200 ms each would take about 40 s.
    start({.head_timeout_ms = 1000, .body_timeout_ms = 1500, .request_timeout_ms = 10000});
    const int trickler = connect_to(port());
    send_text(trickler, "POST /slow HTTP/1.1\r\nContent-Length: 200\r\n\r\n");
    const auto begin = Clock::now();
    std::string reply;
    for (int sent = 0; sent < 200 && reply.empty(); ++sent) {
        send_text(trickler, "b");
        reply = receive(trickler, 200);
    }
    const auto cut_after = Clock::now() - begin;
    EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
    EXPECT_GE(cut_after, std::chrono::milliseconds(1400));
    EXPECT_LT(cut_after, std::chrono::milliseconds(3000)) << "long after the head's time and the body's";
    close(trickler);
    // After cutting one client, the server still reads a body that arrives in time.
    EXPECT_EQ(body_of(round_trip(port(), "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")), "POST p?|abc")
        << "a body that comes in time is read";
}

// Bodies are held in memory until their reply is sent: beyond the bytes all
// of them may hold together, a request gets the busy reply before its body is read.
TEST_F(HttpServerTest, BodiesHeldAtOnceStayWithinTheirBound)
{
    // Two full 100000-byte bodies fit the 250000-byte bound; a third would make 300000, so it gets
    // 503, while a 3-byte body fits the 50000 left.
    start({.max_body_bytes = 100000, .max_body_bytes_held = 250000, .body_timeout_ms = 10000});
    const std::string head = "POST /big HTTP/1.1\r\nContent-Length: 100000\r\n\r\n";
    std::vector<int> holders;
    for (int i = 0; i < 2; ++i) {
        holders.push_back(connect_to(port()));
        // One byte short of the declared length keeps each body unfinished and therefore held.
        send_text(holders.back(), head + std::string(99999, 'h'));
    }
    // Gives the server time to read both heads before the third request arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the head is sent, yet 503 is expected: the declared length alone is counted against the
    // bound.
    const std::string refused = round_trip(port(), head);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused.substr(0, 200);
    EXPECT_EQ(body_of(round_trip(port(), "POST /small HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")), "POST small?|abc")
        << "a body within what is left is read";
    for (const int fd : holders)
        close(fd);
    EXPECT_TRUE(wait_until([&] {
        return body_of(round_trip(port(), head + std::string(100000, 'n'))) == "POST big?|" + std::string(100000, 'n');
    },
                           3))
        << "the bytes of closed connections are free again";
}

// A request that found no worker in time gets the busy reply at its time,
// though every worker is still busy.
TEST_F(HttpServerTest, TheBusyReplyComesWhileTheWorkersAreStillBusy)
{
    // One worker held for 3000 ms and a 300 ms wait limit; the second request comes from another
    // source address.
    start({.workers = 1, .max_wait_ms = 300}, 3000);
    std::thread holder([this] { round_trip(port(), "GET /hold HTTP/1.1\r\n\r\n", 10000); });
    ASSERT_TRUE(wait_until([&] { return running == 1; }, 3));
    const std::string reply = round_trip(port(), "GET /wait HTTP/1.1\r\n\r\n", 10000, "127.0.0.3");
    // running still at 1 shows the 503 came while the holder's handler was still in its 3 s sleep.
    EXPECT_EQ(running, 1) << "answered before the worker was free";
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
    holder.join();
}

// Slow clients hold only a socket each, never a thread: a full request is
// answered at once while they wait.
TEST_F(HttpServerTest, ManySlowClientsDoNotDelayACompleteRequest)
{
    start({.head_timeout_ms = 10000});
    std::vector<int> slow;
    for (int i = 0; i < 150; ++i) {
        const std::string from = "127.0.1." + std::to_string(1 + i);
        slow.push_back(connect_to(port(), from.c_str()));
        send_text(slow.back(), "POST /kzr_validate/server HT");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto begin = Clock::now();
    EXPECT_EQ(body_of(round_trip(port(), "GET /q HTTP/1.1\r\n\r\n")), "GET q?|");
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000));
    for (const int fd : slow) {
        // A negative descriptor would mean a slow client's connect failed.
        EXPECT_GE(fd, 0);
        close(fd);
    }
}

// A burst of requests beyond what the workers can take at once: each one is
// read whole and answered whole, by the handler or with the busy reply once
// it waited its time; never cut off, never more handlers at once than workers.
TEST_F(HttpServerTest, ABurstIsAnsweredWholeByABoundedNumberOfWorkers)
{
    // Two workers, each request taking 100 ms, and up to 1000 ms of waiting for one; each client
    // uses its own address and a 20000-byte body, so a served reply proves the body was read
    // whole.
    start({.workers = 2, .max_wait_ms = 1000}, 100);
    constexpr int kClients = 100;
    const std::string body(20000, 'b');
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            const std::string from = "127.0.2." + std::to_string(1 + i);
            replies[i] = round_trip(port(), "POST /login HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + body, 20000, from.c_str());
        });
    for (std::thread& client : clients)
        client.join();
    int served = 0;
    int busy = 0;
    for (const std::string& reply : replies) {
        // A reply is served only if the whole body came back; otherwise it must be a 503 with the
        // exact busy text, and anything else, such as a cut reply, fails.
        if (body_of(reply) == "POST login?|" + body)
            ++served;
        else if (reply.rfind("HTTP/1.1 503", 0) == 0 && body_of(reply) == "service busy; try again later\n")
            ++busy;
        else
            ADD_FAILURE() << "neither served nor told to come back: \"" << reply.substr(0, 200) << "\"";
    }
    EXPECT_EQ(served + busy, kClients);
    EXPECT_GE(served, 10) << "the workers kept working";
    // The peak count of concurrent handlers must not exceed the two workers.
    EXPECT_LE(most_running.load(), 2);
}

// Beyond the limit of one address, connections are closed at once; others are served.
TEST_F(HttpServerTest, ClosesConnectionsBeyondTheLimitOfAnAddressAtOnce)
{
    start({.max_connections_per_address = 2});
    const int first = connect_to(port());
    const int second = connect_to(port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = Clock::now();
    // An empty reply means the third connection from the same address was closed without any
    // bytes.
    EXPECT_EQ(round_trip(port(), "GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000)) << "closed at once, not left waiting";
    EXPECT_EQ(body_of(round_trip(port(), "GET / HTTP/1.1\r\n\r\n", 5000, "127.0.0.3")), "GET ?|")
        << "another address is served";
    close(first);
    close(second);
    // Once they are gone, clients are served again.
    EXPECT_TRUE(wait_until([&] { return body_of(round_trip(port(), "GET / HTTP/1.1\r\n\r\n")) == "GET ?|"; }, 3));
}

// Beyond the limit in all, a client waits to be taken until a connection ends.
TEST_F(HttpServerTest, TakesConnectionsBeyondTheLimitInAllAsOthersEnd)
{
    start({.head_timeout_ms = 10000, .max_connections = 2, .event_threads = 1});
    const int first = connect_to(port(), "127.0.0.2");
    const int second = connect_to(port(), "127.0.0.3");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int third = connect_to(port());
    send_text(third, "GET /third HTTP/1.1\r\n\r\n");
    // The request was sent, but no reply arrives within 500 ms while the two others stay open.
    EXPECT_EQ(receive(third, 500), "") << "not taken while two are open";
    close(first);
    // Closing the first frees a slot; the waiting client is taken and the request it already sent
    // is answered.
    EXPECT_EQ(body_of(receive(third, 2000)), "GET third?|");
    close(third);
    close(second);
}

TEST_F(HttpServerTest, StopsAtOnceWhileAClientIsConnected)
{
    // With a 30 s request time, only the stop can end the idle connection; TearDown is called
    // directly to time it.
    start({.request_timeout_ms = 30000});
    const int idle = connect_to(port());
    send_text(idle, "GET / HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = Clock::now();
    TearDown();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    close(idle);
}

// Stopping with one request being handled and others waiting for a worker:
// the handled one is answered, the waiting ones get the busy reply, and the
// server is gone soon after.
TEST_F(HttpServerTest, StopsWhileRequestsWaitForAWorker)
{
    // One worker and a 400 ms handler; the 50 ms gaps make w0 take the worker while w1 and w2
    // wait, and the stop comes about 250 ms in, while w0 is still running.
    start({.workers = 1}, 400);
    std::vector<std::string> replies(3);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < replies.size(); ++i) {
        clients.emplace_back([&, i] { replies[i] = round_trip(port(), "GET /w" + std::to_string(i) + " HTTP/1.1\r\n\r\n"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // in this order
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = Clock::now();
    TearDown();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    for (std::thread& client : clients)
        client.join();
    // w0 is answered in full even though the stop began while its handler was running.
    EXPECT_EQ(body_of(replies[0]), "GET w0?|");
    for (size_t i = 1; i < replies.size(); ++i)
        EXPECT_EQ(replies[i].rfind("HTTP/1.1 503", 0), 0u) << i << ": " << replies[i];
}

}  // namespace
