#include "client_session.h"

#include "client_run.h"
#include "openvpn_texts.h"
#include "platform/adapters.h"
#include "platform/ipv4.h"

#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kzr_ovpn {

namespace {

// How long a leftover client has to end after a polite request before it is killed.
constexpr auto kLeftoverGrace = std::chrono::seconds(5);

}  // namespace

ClientSession& ClientSession::instance()
{
    // Never destroyed: a client may still run on its caller's thread while
    // the program ends.
    static ClientSession& session = *new ClientSession;
    return session;
}

void ClientSession::select_adapter(std::string adapter)
{
    std::lock_guard lock(m_mutex);
    m_adapter = std::move(adapter);
}

bool ClientSession::adapter_ready() const
{
    std::string adapter;
    {
        std::lock_guard lock(m_mutex);
        adapter = m_adapter;
    }
    return platform::adapter_is_tun(adapter);
}

void ClientSession::set_lines(std::vector<std::string> lines)
{
    std::lock_guard lock(m_mutex);
    m_lines = std::move(lines);
}

void ClientSession::set_credentials(std::string user, std::string password)
{
    std::lock_guard lock(m_mutex);
    explicit_bzero(m_password.data(), m_password.size());
    m_user = std::move(user);
    m_password = std::move(password);
    ++m_credentials_handed_over;
}

// Forgets the credentials that a run used, unless newer ones came meanwhile
// for the next run.
void ClientSession::forget_credentials(uint64_t handed_over)
{
    std::lock_guard lock(m_mutex);
    if (handed_over != m_credentials_handed_over)
        return;
    explicit_bzero(m_password.data(), m_password.size());
    m_password.clear();
    m_user.clear();
}

void ClientSession::set_handler(kzr_ovpn_line_handler handler)
{
    std::lock_guard lock(m_handler_mutex);
    m_handler = handler;
}

void ClientSession::deliver_line(const std::string& line)
{
    if (const std::optional<std::string> gateway = pushed_gateway(line)) {
        std::lock_guard lock(m_mutex);
        m_pushed_gateway = *gateway;
    }
    std::lock_guard lock(m_handler_mutex);
    if (m_handler)
        m_handler(line.c_str());
}

int ClientSession::run(char** arguments)
{
    uint64_t credentials = 0;
    {
        std::unique_lock lock(m_mutex);
        if (!end_leftover_run(lock))
            return -1;
        m_running = true;
        m_stop_requested = false;
        credentials = m_credentials_handed_over;
    }
    int result = -1;
    {
        ClientRun run(*this);
        result = run.execute(arguments);
    }
    forget_credentials(credentials);
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_stop_requested = false;
    m_run_ended.notify_all();
    return result;
}

// One client at a time: a run that its caller never stopped (its thread lost,
// its link taken for gone) must not keep the next dial from running. It is
// asked to stop, killed when it does not, and waited for. False when this run
// is not to start after all: a newer run came, or a stop was asked, meanwhile.
bool ClientSession::end_leftover_run(std::unique_lock<std::mutex>& lock)
{
    const uint64_t run = ++m_runs_asked;
    const uint64_t stops = m_stops_asked;
    int signal = SIGTERM;
    while (m_running && run == m_runs_asked && stops == m_stops_asked) {
        m_stop_requested = true;
        if (m_child > 0)
            kill(m_child, signal);
        if (m_run_ended.wait_for(lock, kLeftoverGrace) == std::cv_status::timeout)
            signal = SIGKILL;
    }
    return run == m_runs_asked && stops == m_stops_asked;
}

void ClientSession::stop()
{
    std::lock_guard lock(m_mutex);
    ++m_stops_asked;
    if (!m_running)
        return;
    m_stop_requested = true;
    if (m_child > 0)
        kill(m_child, SIGTERM);
}

std::optional<uint32_t> ClientSession::address() const
{
    std::lock_guard lock(m_mutex);
    const std::optional<uint32_t> parsed = platform::parse_ipv4(m_local_address);
    if (!parsed)
        return std::nullopt;
    return ntohl(*parsed);
}

std::optional<std::string> ClientSession::gateway() const
{
    std::lock_guard lock(m_mutex);
    if (m_local_address.empty() || m_pushed_gateway.empty())
        return std::nullopt;
    return m_pushed_gateway;
}

}  // namespace kzr_ovpn
