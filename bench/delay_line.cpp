// A link with a known one-way delay, for kernels without the netem queueing
// discipline: two TUN devices, one in this network namespace and one in
// another, joined by this program. Packets that this namespace routes into
// the near device come out of the far one `delay_ms` later; packets the far
// namespace sends back pass at once.
//
//   delay_line NEAR_TUN FAR_NETNS FAR_TUN DELAY_MS
//
// Both devices exist already (persistent TUN devices made with `ip tuntap`);
// FAR_NETNS is a path such as /run/netns/NAME. SIGINT and SIGTERM end it.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Packet {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
};

int attach_tun(const char* name)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, TUNSETIFF, &request) != 0) {
        std::fprintf(stderr, "delay_line: cannot attach %s: %s\n", name, std::strerror(errno));
        return -1;
    }
    return fd;
}

// Attaches the far device from inside its namespace; the descriptor keeps it.
int attach_far_tun(const char* netns, const char* name)
{
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int far = open(netns, O_RDONLY | O_CLOEXEC);
    if (own < 0 || far < 0 || setns(far, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "delay_line: cannot enter %s: %s\n", netns, std::strerror(errno));
        return -1;
    }
    const int fd = attach_tun(name);
    setns(own, CLONE_NEWNET);
    close(own);
    close(far);
    return fd;
}

// A packet the device refuses is lost, as on a real link.
void send_packet(int fd, const uint8_t* bytes, size_t size)
{
    [[maybe_unused]] const ssize_t written = write(fd, bytes, size);
}

int stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

// The time left until the first queued packet is due; null (no limit) when none is.
timespec* time_until_due(const std::deque<Packet>& queue, timespec& left)
{
    if (queue.empty())
        return nullptr;
    const auto nanoseconds = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(queue.front().due - Clock::now()).count());
    left.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    left.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return &left;
}

// Every packet waiting on `fd`, read until none is left.
template <class Take>
void drain(int fd, std::vector<uint8_t>& buffer, Take take)
{
    for (ssize_t size; (size = read(fd, buffer.data(), buffer.size())) > 0;)
        take(buffer.data(), static_cast<size_t>(size));
}

void run(int near, int far, int stop, std::chrono::milliseconds delay)
{
    std::deque<Packet> queue;
    std::vector<uint8_t> buffer(65536);
    pollfd watched[3] = {{near, POLLIN, 0}, {far, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        timespec left{};
        if (ppoll(watched, 3, time_until_due(queue, left), nullptr) < 0 && errno != EINTR)
            return;
        if (watched[2].revents)
            return;
        if (watched[0].revents)
            drain(near, buffer, [&](const uint8_t* bytes, size_t size) {
                queue.push_back(Packet{Clock::now() + delay, std::vector<uint8_t>(bytes, bytes + size)});
            });
        if (watched[1].revents)
            drain(far, buffer, [&](const uint8_t* bytes, size_t size) { send_packet(near, bytes, size); });
        // The delay is the same for every packet, so the queue stays in due order.
        const Clock::time_point now = Clock::now();
        for (; !queue.empty() && queue.front().due <= now; queue.pop_front())
            send_packet(far, queue.front().bytes.data(), queue.front().bytes.size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int delay_ms = -1;
    const std::string_view delay_text = argc == 5 ? argv[4] : "";
    const auto parsed = std::from_chars(delay_text.data(), delay_text.data() + delay_text.size(), delay_ms);
    if (argc != 5 || parsed.ec != std::errc() || parsed.ptr != delay_text.data() + delay_text.size() || delay_ms < 0) {
        std::fprintf(stderr, "usage: delay_line NEAR_TUN FAR_NETNS FAR_TUN DELAY_MS\n");
        return 2;
    }
    const int stop = stop_signals();
    const int near = attach_tun(argv[1]);
    const int far = attach_far_tun(argv[2], argv[3]);
    if (near < 0 || far < 0)
        return 1;
    std::printf("delay_line: %s -> %s in %s, %d ms\n", argv[1], argv[3], argv[2], delay_ms);
    std::fflush(stdout);
    run(near, far, stop, std::chrono::milliseconds(delay_ms));
    return 0;
}
