// Load on the validation service, for bench/service_load.sh:
//   service_load_bench slow PORT COUNT SECONDS
//       holds COUNT connections to 127.0.0.1:PORT, one from each of the
//       addresses 127.1.x.y, that never finish their request head: each sends
//       part of a request line, then a byte a second; a connection the service
//       cuts is opened again. Ends after SECONDS and says how often the
//       service cut one.
//   service_load_bench slow-bodies PORT COUNT SECONDS ADDRESSES
//       holds COUNT POSTs to 127.0.0.1:PORT from ADDRESSES addresses 127.3.x.y
//       whose heads are whole but whose bodies trickle in, a byte every 8 s;
//       a connection the service cuts is opened again. Ends after SECONDS and
//       says how often the service cut one.
//   service_load_bench held-bodies PORT COUNT SECONDS
//       opens COUNT POSTs, one from each of the addresses 127.4.x.y, that
//       each send all but the last byte of a 1 MiB body, holds them SECONDS,
//       then closes them; says how many the service refused at once (busy)
//       and how many it let hold their bodies.
//   service_load_bench hashes COUNT THREADS
//       the floor of a login surge: COUNT Argon2id hashes at the service's
//       cost (19 MiB, 2 passes, 1 lane) by libsodium alone on THREADS threads.
//   service_load_bench logins PORT COUNT [ACCOUNT_PREFIX PASSWORD]
//       sends COUNT Login requests at once, one connection each from the
//       addresses 127.2.x.y, and sorts the answers: accepted, refused with a
//       message for the user, refused by HTTP status, or lost (reset, closed
//       without a whole reply, or none in 30 s); with the time of the slowest
//       and how many were accepted within 5 s. With ACCOUNT_PREFIX, request i
//       logs in as ACCOUNT_PREFIX<i> (a surge of many accounts); without, all
//       log in as one account of the sample configuration.
#include "peers/validation-service/password_cost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The loopback address `base`.x.y for the index-th client (index from 0).
std::string client_address(int base, int index)
{
    return "127." + std::to_string(base) + "." + std::to_string(index / 250) + "." + std::to_string(1 + index % 250);
}

int connect_from(const std::string& from, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Closes the connections still open; returns how many there were.
int close_open(const std::vector<int>& fds)
{
    int open = 0;
    for (const int fd : fds)
        if (fd >= 0) {
            ++open;
            close(fd);
        }
    return open;
}

int slow(uint16_t port, int count, int seconds)
{
    constexpr std::string_view kStart = "POST /kzr_validate/server HT";
    std::vector<int> fds(static_cast<size_t>(count), -1);
    int opened = 0;
    int cut = 0;
    const auto open_one = [&](int index) {
        fds[index] = connect_from(client_address(1, index), port);
        if (fds[index] >= 0 && send_all(fds[index], kStart))
            ++opened;
    };
    for (int i = 0; i < count; ++i)
        open_one(i);
    std::printf("slow: %d of %d connections open\n", opened, count);
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int i = 0; i < count; ++i) {
            char byte = 'T';
            if (fds[i] >= 0 && send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                pollfd closed{fds[i], POLLIN | POLLRDHUP, 0};
                if (poll(&closed, 1, 0) == 0)
                    continue;
            }
            ++cut;
            if (fds[i] >= 0)
                close(fds[i]);
            open_one(i);
        }
    }
    const int held = close_open(fds);
    std::printf("slow: %d seconds, %d connections cut by the service and opened again, %d open at the end\n", seconds,
                cut, held);
    return 0;
}

std::string login_request(const std::string& account, const std::string& password)
{
    const std::string form = "act=Login&usr=" + account + "&pwd=" + password + "&ver=version.dll&diskBind=WD-1&lanIp=192.168.1.2" + '\0';
    uLongf size = compressBound(form.size());
    std::string body(size, '\0');
    compress(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(form.data()), form.size());
    body.resize(size);
    return "POST /kzr_validate/server HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Connections that send a whole head and then a body byte every 8 s.
int slow_bodies(uint16_t port, int count, int seconds, int addresses)
{
    constexpr std::string_view kHead = "POST /kzr_validate/server HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n";
    constexpr auto kByteEvery = std::chrono::seconds(8);
    std::vector<int> fds(static_cast<size_t>(count), -1);
    int opened = 0;
    int cut = 0;
    const auto open_one = [&](int index) {
        fds[index] = connect_from(client_address(3, index % addresses), port);
        if (fds[index] >= 0 && send_all(fds[index], kHead))
            ++opened;
    };
    for (int i = 0; i < count; ++i)
        open_one(i);
    std::printf("slow bodies: %d of %d connections open from %d addresses\n", opened, count, addresses);
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next_byte = Clock::now() + kByteEvery;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const bool byte_due = Clock::now() >= next_byte;
        if (byte_due)
            next_byte += kByteEvery;
        for (int i = 0; i < count; ++i) {
            pollfd closed{fds[i], POLLIN | POLLRDHUP, 0};
            const bool gone = fds[i] < 0 || poll(&closed, 1, 0) != 0;
            char byte = 'b';
            if (!gone && (!byte_due || send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1))
                continue;
            ++cut;
            if (fds[i] >= 0)
                close(fds[i]);
            open_one(i);
        }
    }
    const int held = close_open(fds);
    std::printf("slow bodies: %d seconds, %d connections cut by the service and opened again, %d open at the end\n",
                seconds, cut, held);
    return 0;
}

// Connections that each hold all but the last byte of a 1 MiB body.
int held_bodies(uint16_t port, int count, int seconds)
{
    constexpr size_t kBody = 1 << 20;
    const std::string head = "POST /kzr_validate/server HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    const std::string body(kBody - 1, 'h');
    std::vector<int> fds;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = connect_from(client_address(4, i), port);
        if (fd < 0)
            continue;
        const timeval limit{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        send_all(fd, head);
        send_all(fd, body);
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A refused one was answered and closed (its unread body then resets it); a held one is silent.
    for (const int fd : fds) {
        pollfd answered{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&answered, 1, 0) != 0)
            ++refused;
    }
    std::printf("held bodies: %d connections, %d answered at once (busy), %d holding %zu bytes each\n",
                static_cast<int>(fds.size()), refused, static_cast<int>(fds.size()) - refused, kBody - 1);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, seconds - 1)));
    for (const int fd : fds)
        close(fd);
    std::printf("held bodies: closed\n");
    return 0;
}

// The JSON text inside a reply body, or "" when it is not one zlib stream.
std::string inflated(const std::string& body)
{
    std::string out(64 * 1024, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size()) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

enum class Outcome { accepted,
                     refused_with_message,
                     refused_by_status,
                     lost };

Outcome one_login(const std::string& from, uint16_t port, const std::string& request)
{
    const int fd = connect_from(from, port);
    if (fd < 0 || !send_all(fd, request)) {
        if (fd >= 0)
            close(fd);
        return Outcome::lost;
    }
    std::string reply;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            reply.clear();  // reset: whatever came may be cut
            break;
        }
        if (got == 0)
            break;
        reply.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    const size_t head_end = reply.find("\r\n\r\n");
    const size_t length_at = reply.find("Content-Length: ");
    if (head_end == std::string::npos || length_at == std::string::npos || reply.size() - head_end - 4 != std::strtoul(reply.c_str() + length_at + 16, nullptr, 10))
        return Outcome::lost;
    if (reply.rfind("HTTP/1.1 200", 0) != 0)
        return Outcome::refused_by_status;
    const std::string json = inflated(reply.substr(head_end + 4));
    if (json.find("\"err\":1") != std::string::npos)
        return Outcome::accepted;
    return json.find("\"msg\"") != std::string::npos ? Outcome::refused_with_message : Outcome::lost;
}

int hashes(int count, int threads)
{
    if (sodium_init() < 0 || threads <= 0)
        return 1;
    std::atomic<int> next = 0;
    std::atomic<int> failed = 0;
    const auto begin = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            char hash[crypto_pwhash_STRBYTES];
            while (next++ < count)
                if (crypto_pwhash_str_alg(hash, "surge-pass-1", 12, kHashPasses, kHashMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
                    ++failed;
        });
    for (std::thread& worker : workers)
        worker.join();
    std::printf("floor: %d Argon2id hashes (19 MiB, 2 passes, 1 lane) by libsodium alone on %d threads: %.2f s%s\n", count,
                threads, std::chrono::duration<double>(Clock::now() - begin).count(), failed ? " (some failed)" : "");
    return failed ? 1 : 0;
}

int logins(uint16_t port, int count, const std::string& prefix, const std::string& password)
{
    std::vector<std::string> requests;
    for (int i = 0; i < count; ++i)
        requests.push_back(prefix.empty() ? login_request("demo_month", "month123") : login_request(prefix + std::to_string(i), password));
    std::vector<Outcome> outcomes(static_cast<size_t>(count), Outcome::lost);
    std::vector<double> seconds(static_cast<size_t>(count), 0);
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i)
        clients.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            const auto begin = Clock::now();
            outcomes[i] = one_login(client_address(2, i), port, requests[i]);
            seconds[i] = std::chrono::duration<double>(Clock::now() - begin).count();
        });
    while (ready < count)
        std::this_thread::yield();
    go = true;
    for (std::thread& client : clients)
        client.join();
    int tally[4] = {};
    int accepted_in_time = 0;
    for (int i = 0; i < count; ++i) {
        ++tally[static_cast<int>(outcomes[i])];
        if (outcomes[i] == Outcome::accepted && seconds[i] <= 5.0)
            ++accepted_in_time;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("logins%s: %d sent at once; %d accepted, %d refused with a message, %d refused by HTTP status, %d lost; "
                "median %.2f s, slowest %.2f s; accepted within 5 s: %d of %d\n",
                prefix.empty() ? " (one account)" : " (each of another account)", count, tally[0], tally[1], tally[2],
                tally[3], seconds[seconds.size() / 2], seconds.back(), accepted_in_time, count);
    return tally[3] == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto port = [&] { return static_cast<uint16_t>(std::atoi(argv[2])); };
    if (mode == "slow" && argc == 5)
        return slow(port(), std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "slow-bodies" && argc == 6 && std::atoi(argv[5]) > 0)
        return slow_bodies(port(), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "held-bodies" && argc == 5)
        return held_bodies(port(), std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "hashes" && argc == 4)
        return hashes(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "logins" && (argc == 4 || argc == 6))
        return logins(port(), std::atoi(argv[3]), argc == 6 ? argv[4] : "", argc == 6 ? argv[5] : "");
    std::fprintf(stderr, "usage: service_load_bench slow PORT COUNT SECONDS | slow-bodies PORT COUNT SECONDS ADDRESSES\n"
                         "       | held-bodies PORT COUNT SECONDS | hashes COUNT THREADS | logins PORT COUNT [ACCOUNT_PREFIX PASSWORD]\n");
    return 2;
}
