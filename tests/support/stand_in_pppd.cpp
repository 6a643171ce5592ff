// A stand-in for pppd on a kernel without PPP. It takes pppd's options, reads
// the password from the passwordfd plugin's descriptor, and plays one outcome
// the way pppd would show it: a link that comes up as a TUN interface named
// pppN with the planned local address (echoing every packet sent into it, so
// both byte counters move), a server that never answers, a refused login, a
// failure with a chosen exit status, or a link that drops after a while. It
// prints pppd's lines and ends on SIGTERM as pppd does.
//
// The plan is the file stand_in_pppd.ini beside the executable: the section
// named by the server address (the dotted address in the pty command), else
// [default]:
//   outcome=up|no-answer|refuse|exit   (up when missing)
//   local=10.77.0.2  remote=10.77.0.1  the link's addresses
//   password=...     a password other than this one is refused
//   delay_ms=200     time before the outcome shows
//   drop_after_ms=0  an up link drops by itself after this long (0: never)
//   exit_status=4    the exit status of outcome=exit
//   pty_child=1      runs a stand-in for the pseudo-terminal program (pptp)
//                    in its own process group, as pppd does: named "pptp",
//                    ending when its terminal (a pipe) hangs up, and sent
//                    SIGTERM with the rest of the group when pppd ends on it
//   deaf=1           ignores SIGTERM, it and its pty child (a pppd that
//                    does not listen)
#include "platform/ini_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// pppd's exit statuses that the outcomes use.
constexpr int kOptionError = 2;
constexpr int kSignalled = 5;
constexpr int kHangup = 16;
constexpr int kAuthenticationRefused = 19;

volatile sig_atomic_t g_terminate = 0;

void on_terminate(int)
{
    g_terminate = 1;
}

// The pseudo-terminal program: it lives while its terminal, the read end of
// `terminal`, is open at the other end.
void start_pty_child(bool deaf)
{
    int terminal[2];
    if (pipe(terminal) != 0)
        return;
    if (fork() == 0) {
        prctl(PR_SET_NAME, "pptp");
        std::signal(SIGTERM, deaf ? SIG_IGN : SIG_DFL);
        close(terminal[1]);
        char byte;
        while (read(terminal[0], &byte, 1) != 0) {}
        _exit(0);
    }
    close(terminal[0]);
}

const std::set<std::string> kOptionsWithValue = {"pty", "user", "remotename", "ipparam", "plugin", "passwordfd", "mtu", "mru",
                                                 "lcp-echo-interval", "lcp-echo-failure", "logfd", "ifname", "linkname", "name"};
const std::set<std::string> kFlags = {"nodetach", "noauth", "refuse-eap", "refuse-pap", "refuse-chap", "refuse-mschap",
                                      "require-mschap-v2", "require-mppe-128", "nobsdcomp", "nodeflate", "nodefaultroute", "noipdefault", "lock", "persist", "debug"};

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Waits `milliseconds`; false when SIGTERM came meanwhile.
bool wait_ms(long milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!g_terminate && std::chrono::steady_clock::now() < end)
        poll(nullptr, 0, 10);
    return !g_terminate;
}

[[noreturn]] void end_on_signal()
{
    // pppd hands the signal on to its process group, its pty program's too.
    std::signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM);
    say("Terminating on signal 15");
    say("Connection terminated.");
    std::exit(kSignalled);
}

std::string read_password(int fd)
{
    std::string password;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        password.append(buffer, static_cast<size_t>(got));
    close(fd);
    return password;
}

std::string own_folder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
    return full.substr(0, full.rfind('/') + 1);
}

struct Tun {
    int fd = -1;
    std::string name;
};

Tun open_tun()
{
    Tun tun;
    tun.fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "ppp%d", IFNAMSIZ - 1);
    if (tun.fd < 0 || ioctl(tun.fd, TUNSETIFF, &request) != 0) {
        say("This system lacks kernel support for PPP.");
        std::exit(4);
    }
    tun.name = request.ifr_name;
    return tun;
}

bool set_address(const std::string& name, unsigned long request_code, const std::string& address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    const bool ok = inet_pton(AF_INET, address.c_str(), &in->sin_addr) == 1 && ioctl(fd, request_code, &request) == 0;
    close(fd);
    return ok;
}

bool bring_up(const std::string& name)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    close(fd);
    return ok;
}

// Echoes packets until SIGTERM or the planned drop.
[[noreturn]] void carry_traffic(const Tun& tun, long drop_after_ms)
{
    const auto drop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(drop_after_ms);
    char packet[2048];
    while (!g_terminate) {
        if (drop_after_ms > 0 && std::chrono::steady_clock::now() >= drop_at) {
            close(tun.fd);
            say("Modem hangup");
            say("Connection terminated.");
            std::exit(kHangup);
        }
        pollfd ready{tun.fd, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0) {
            const ssize_t got = read(tun.fd, packet, sizeof packet);
            if (got > 0 && write(tun.fd, packet, static_cast<size_t>(got)) < 0)
                say("write: " + std::string(std::strerror(errno)));
        }
    }
    end_on_signal();
}

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigaction(SIGTERM, &action, nullptr);

    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (kOptionsWithValue.count(option) && i + 1 < argc) {
            options[option] = argv[++i];
        } else if (!kFlags.count(option)) {
            say("pppd: unrecognized option '" + option + "'");
            return kOptionError;
        }
    }
    std::string password;
    if (options["plugin"] == "passwordfd.so" && !options["passwordfd"].empty()) {
        say("Plugin passwordfd.so loaded.");
        password = read_password(std::stoi(options["passwordfd"]));
    }
    std::smatch server;
    const std::string pty = options["pty"];
    const std::string section = std::regex_search(pty, server, std::regex(R"(\d+\.\d+\.\d+\.\d+)")) ? server.str() : "default";
    const platform::IniFile plan(own_folder() + "stand_in_pppd.ini");
    const auto planned = [&](const char* key, const char* fallback) {
        return plan.value(section, key).value_or(plan.read_string("default", key, fallback));
    };

    if (planned("deaf", "0") == "1")
        std::signal(SIGTERM, SIG_IGN);
    if (planned("pty_child", "0") == "1")
        start_pty_child(planned("deaf", "0") == "1");
    const std::string outcome = planned("outcome", "up");
    if (!wait_ms(std::stol(planned("delay_ms", "200"))))
        end_on_signal();
    if (outcome == "no-answer") {
        say("Modem hangup");
        say("Connection terminated.");
        return kHangup;
    }
    if (outcome == "exit")
        return std::stoi(planned("exit_status", "1"));

    const Tun tun = open_tun();
    say("Using interface " + tun.name);
    say("Connect: " + tun.name + " <--> /dev/pts/0");
    const std::string expected = planned("password", "");
    if (outcome == "refuse" || (!expected.empty() && password != expected)) {
        say("MS-CHAP authentication failed: E=691 Authentication failure");
        say("CHAP authentication failed");
        close(tun.fd);
        say("Connection terminated.");
        return kAuthenticationRefused;
    }
    const std::string local = planned("local", "10.77.0.2");
    const std::string remote = planned("remote", "10.77.0.1");
    if (!bring_up(tun.name) || !set_address(tun.name, SIOCSIFADDR, local) || !set_address(tun.name, SIOCSIFDSTADDR, remote)) {
        say("Could not set the interface's addresses: " + std::string(std::strerror(errno)));
        return 1;
    }
    say("local  IP address " + local);
    say("remote IP address " + remote);
    carry_traffic(tun, std::stol(planned("drop_after_ms", "0")));
}
