#include "connection/ovpn_module.h"

#include "connection/manual_reset_event.h"
#include "connection/ovpn_client_thread.h"
#include "connection/ovpn_library.h"
#include "connection/ovpn_template.h"
#include "core/kzr_log.h"
#include "platform/ipv4.h"

#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr const char* kAdapter = "kestrunvpn";
constexpr const char* kCompletionLine = "Initialization Sequence Completed";
constexpr auto kDialTimeout = 30000ms;

// Signalled when the client reports the tunnel up and when its thread ends.
// Made by the first successful init and never freed: a client thread may
// still signal it while the program ends.
std::atomic<ManualResetEvent*> g_completion{nullptr};
// 0 = the tunnel is up (the completion line was seen); -1 = not up.
std::atomic<int> g_link_state{-1};
// Client threads that have not ended yet.
std::atomic<int> g_running_clients{0};

std::mutex g_last_line_mutex;
std::string g_last_line;

void on_client_line(const char* line)
{
    {
        std::lock_guard lock(g_last_line_mutex);
        g_last_line = line ? line : "";
    }
    if (line && std::strstr(line, kCompletionLine)) {
        g_link_state = 0;
        if (ManualResetEvent* completion = g_completion.load())
            completion->set();
    }
}

void log_error(const char* operation, const std::exception& error)
{
    log(std::string("kzr_ovpn_main(") + operation + ")", error.what());
}

int ks_kzr_ovpn_init()
{
    try {
        const OvpnLibrary& library = bind_ovpn_library();
        if (!library.bound())
            return 0;
        library.ksserverfun4(kAdapter);
        if (library.ksfun11() != 0)
            return 0;
        if (!g_completion.load())
            g_completion = new ManualResetEvent;
        return 1;
    } catch (const std::exception& error) {
        log_error("ks_kzr_ovpn_init", error);
        return 0;
    }
}

// Asks the running client to stop and waits (up to the dial time-out in all)
// until no client thread is left. A client that dropped the link and ended by
// itself has nothing left to wait for.
void stop_client(const OvpnLibrary& library, ManualResetEvent& completion)
{
    const auto deadline = std::chrono::steady_clock::now() + kDialTimeout;
    for (;;) {
        completion.reset();
        if (g_running_clients == 0)
            return;
        library.ksfun5();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !completion.wait(left))
            return;
    }
}

int ks_kzr_ovpn_dial(const std::string& user, const std::string& password, const std::string& host, int32_t port)
{
    try {
        const OvpnLibrary& library = ovpn_library();
        ManualResetEvent* completion = g_completion.load();
        if (!library.bound() || !completion) {
            log("kzr_ovpn_main(ks_kzr_ovpn_dial)", "the module is not ready");
            return -1;
        }
        // The address goes into the client's configuration: nothing but an address may.
        if (!platform::is_dotted_ipv4(host)) {
            log("kzr_ovpn_main(ks_kzr_ovpn_dial)", "the node address \"" + host + "\" is not a dotted IPv4 address");
            return -1;
        }
        // A client left from an earlier dial (its link dropped without a
        // hang-up) would hold the adapter, and its end would look like the
        // end of this dial's client: it goes first.
        stop_client(library, *completion);
        g_link_state = -1;
        completion->reset();
        library.ksfun9(on_client_line);
        TThreadOpenvpn thread(*completion, g_running_clients);
        thread.setIp(host);
        thread.setPort(port);
        thread.setUsername(user);
        thread.setPassword(password);
        thread.start();
        if (!completion->wait(kDialTimeout))
            stop_client(library, *completion);
        library.ksfun9(nullptr);
    } catch (const std::exception& error) {
        log_error("ks_kzr_ovpn_dial", error);
    }
    return g_link_state;
}

void ks_kzr_ovpn_hangup()
{
    try {
        ManualResetEvent* completion = g_completion.load();
        if (g_link_state != 0 || !completion)
            return;
        stop_client(ovpn_library(), *completion);
        g_link_state = -1;
    } catch (const std::exception& error) {
        log_error("ks_kzr_ovpn_hangup", error);
    }
}

void get_dial_ip(std::string& address)
{
    address.clear();
    const OvpnLibrary& library = ovpn_library();
    uint32_t local = 0;
    if (!library.bound() || library.ksfun7(&local) != 0)
        return;
    address = platform::dotted(htonl(local));
}

void get_gateway(std::string& gateway)
{
    gateway.clear();
    const OvpnLibrary& library = ovpn_library();
    char buffer[50] = {};
    if (library.bound() && library.ksfun12(buffer) == 0)
        gateway.assign(buffer, strnlen(buffer, sizeof buffer));
}

std::string last_line()
{
    std::lock_guard lock(g_last_line_mutex);
    return g_last_line;
}

}  // namespace

void fill_ovpn_module(Tmodule_ovpn& entry)
{
    fill_common_members(entry, ks_kzr_ovpn_init);
    entry.dial = ks_kzr_ovpn_dial;
    entry.hangup = ks_kzr_ovpn_hangup;
    entry.getDialIp = get_dial_ip;
    entry.getGateway = get_gateway;
    entry.lastLine = last_line;
}
