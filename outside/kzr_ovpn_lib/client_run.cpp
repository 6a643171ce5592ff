#include "client_run.h"

#include "client_session.h"
#include "openvpn_texts.h"
#include "platform/adapters.h"
#include "platform/file_replace.h"
#include "platform/private_folder.h"
#include "platform/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kzr_ovpn {

namespace {

constexpr const char* kOpenvpn = "/usr/sbin/openvpn";
// How often a management interface that is not listening yet is tried again.
// openvpn waits for it before it starts, so the wait adds to every dial; any
// output (openvpn says when the interface listens) also brings a try.
constexpr int kConnectRetryMs = 5;
// openvpn prints the completion line on its output and reports the tunnel's
// address on its management interface at the same moment; the line is held
// back until the address is known (for at most this long), so that whoever
// sees the line can ask for the address at once.
constexpr auto kHoldForAddress = std::chrono::seconds(2);
constexpr const char* kCompletionLine = "Initialization Sequence Completed";

void say(const char* what)
{
    std::printf("kzr_ovpn_lib: %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
}

// The folder this library was loaded from: the program folder, where the
// files that a configuration names by relative path ship.
std::string library_folder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || !info.dli_fname)
        return "/";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool write_private_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = platform::write_all(fd, text.data(), text.size());
    return close(fd) == 0 && written;
}

// Whole lines out of `pending`; the rest stays for the next read.
std::vector<std::string> take_lines(std::string& pending)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
        std::string line = pending.substr(start, newline - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    pending.erase(0, start);
    return lines;
}

}  // namespace

ClientRun::~ClientRun()
{
    if (m_output >= 0)
        close(m_output);
    if (m_management >= 0)
        close(m_management);
    remove_private_files();
}

// openvpn has read its configuration before its management interface
// listens, and a connected socket needs no name: once connected, nothing of
// the run stays on disk, so a program that dies leaves nothing behind.
void ClientRun::remove_private_files()
{
    if (!m_config_path.empty())
        unlink(m_config_path.c_str());
    if (!m_socket_path.empty())
        unlink(m_socket_path.c_str());
    if (!m_folder.empty())
        rmdir(m_folder.c_str());
    m_config_path.clear();
    m_socket_path.clear();
    m_folder.clear();
}

int ClientRun::execute(char** arguments)
{
    if (!credentials_fit() || !prepare())
        return -1;
    if (!spawn(client_arguments(arguments, m_config_path, library_folder())))
        return -1;
    watch();
    return reap();
}

bool ClientRun::prepare()
{
    const std::optional<std::string> folder = platform::make_private_folder(platform::kOpenvpnFolderPrefix);
    if (!folder) {
        say("cannot make the private folder");
        return false;
    }
    m_folder = *folder;
    m_socket_path = m_folder + "/management";
    std::string configuration;
    {
        std::lock_guard lock(m_session.m_mutex);
        configuration = client_configuration(m_session.m_lines, m_session.m_adapter, m_socket_path);
        m_adapter = m_session.m_adapter;
        for (const std::string& line : m_session.m_lines)
            take_interface_option(line, m_interface);
    }
    if (!write_private_file(m_folder + "/client.conf", configuration)) {
        say("cannot write the configuration");
        return false;
    }
    m_config_path = m_folder + "/client.conf";
    return true;
}

bool ClientRun::spawn(const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        say("pipe");
        return false;
    }
    std::optional<int> child;
    bool stopped = false;
    {
        std::lock_guard lock(m_session.m_mutex);
        stopped = m_session.m_stop_requested;
        if (!stopped) {
            // The client ends with the program, also when the program dies,
            // and the program's journal knows it.
            const platform::SpawnOptions options{.end_with_program = true, .null_input = true, .descriptors = {{pipe_ends[1], STDOUT_FILENO}, {pipe_ends[1], STDERR_FILENO}}, .record = platform::tunnel_process_record()};
            child = platform::spawn_process(kOpenvpn, {arguments.begin() + 1, arguments.end()}, options);
            if (child)
                m_session.m_child = *child;
        }
    }
    // The handler learns why the client never ran, like any line of its own.
    if (!child && !stopped)
        m_session.deliver_line(std::string("kzr_ovpn_lib: cannot run ") + kOpenvpn);
    close(pipe_ends[1]);
    if (!child) {
        close(pipe_ends[0]);
        return false;
    }
    m_child = *child;
    m_output = pipe_ends[0];
    m_output_open = true;
    return true;
}

void ClientRun::watch()
{
    while (m_output_open) {
        pollfd watched[2] = {{m_output, POLLIN, 0}, {m_management, POLLIN, 0}};
        const nfds_t count = m_management >= 0 ? 2 : 1;
        const int ready = poll(watched, count, poll_timeout_ms());
        if (ready < 0 && errno != EINTR) {
            say("poll");
            break;
        }
        if (watched[0].revents)
            read_output();
        if (count == 2 && watched[1].revents)
            read_management();
        if (m_management < 0)
            try_connect_management();
        if (m_holding && std::chrono::steady_clock::now() - m_held_since >= kHoldForAddress)
            release_held_lines();
    }
    release_held_lines();
}

int ClientRun::poll_timeout_ms() const
{
    if (m_holding)
        return kConnectRetryMs;
    return m_management >= 0 || m_management_closed ? -1 : kConnectRetryMs;
}

void ClientRun::take_output_line(const std::string& line)
{
    if (const std::optional<std::vector<std::string>> pushed = pushed_options(line))
        for (const std::string& option : *pushed)
            take_interface_option(option, m_interface);
    // The tunnel is only up once its adapter carries its address: a line
    // that says so before would be false.
    if (!m_adapter_assigned && line.find(kCompletionLine) != std::string::npos && !assign_adapter()) {
        kill(m_child, SIGTERM);
        return;
    }
    if (!m_holding && m_management >= 0 && line.find(kCompletionLine) != std::string::npos) {
        std::lock_guard lock(m_session.m_mutex);
        m_holding = m_session.m_local_address.empty();
        m_held_since = std::chrono::steady_clock::now();
    }
    if (m_holding) {
        m_held_lines.push_back(line);
        return;
    }
    m_session.deliver_line(line);
}

// openvpn runs without privilege and leaves its adapter alone
// ("ifconfig-noexec"); the address, MTU and link state the server assigned
// are set here, by the program, which holds the right to change the network.
bool ClientRun::assign_adapter()
{
    const std::optional<platform::TunnelAddress> address = tunnel_address(m_interface);
    if (!address) {
        report("the server assigned the tunnel no usable IPv4 address; the client stops");
        return false;
    }
    if (const int status = platform::adapter_assign(m_adapter, *address); status != 0) {
        report("cannot give " + m_adapter + " its address: " + std::strerror(status) + "; the client stops");
        release_adapter();
        return false;
    }
    m_adapter_assigned = true;
    return true;
}

// What the run gave the adapter goes with the run: a later run, or none,
// finds it bare.
void ClientRun::release_adapter()
{
    if (const int status = platform::adapter_clear_addresses(m_adapter); status != 0 && status != ENODEV)
        std::printf("kzr_ovpn_lib: cannot take the address off %s: %s\n", m_adapter.c_str(), std::strerror(status));
    m_adapter_assigned = false;
}

void ClientRun::release_held_lines()
{
    m_holding = false;
    std::vector<std::string> lines;
    lines.swap(m_held_lines);
    for (const std::string& line : lines)
        m_session.deliver_line(line);
}

void ClientRun::read_output()
{
    char chunk[4096];
    const ssize_t n = read(m_output, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        m_output_open = false;
        if (!m_output_pending.empty())
            take_output_line(m_output_pending);
        return;
    }
    m_output_pending.append(chunk, static_cast<size_t>(n));
    for (const std::string& line : take_lines(m_output_pending))
        take_output_line(line);
}

void ClientRun::read_management()
{
    char chunk[4096];
    const ssize_t n = read(m_management, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        // The client closed its interface: it is ending; its output says why.
        close(m_management);
        m_management = -1;
        m_management_closed = true;
        return;
    }
    m_management_pending.append(chunk, static_cast<size_t>(n));
    for (const std::string& line : take_lines(m_management_pending))
        on_management_line(line);
}

void ClientRun::try_connect_management()
{
    if (m_management_closed)
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket_path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        m_management = fd;
        remove_private_files();
        return;
    }
    if (fd >= 0)
        close(fd);
}

void ClientRun::on_management_line(const std::string& line)
{
    if (line.starts_with(">HOLD:")) {
        send_management("state on\nhold release\n");
    } else if (line.starts_with(">PASSWORD:Need 'Auth'")) {
        answer_credentials();
    } else if (is_management_error(line)) {
        // Nothing here sends a command that may fail, and openvpn waits on
        // for an answer it refused. The reply may repeat the refused value,
        // a password perhaps, so it goes no further.
        report("openvpn refused an answer on its management interface; the client stops");
        kill(m_child, SIGTERM);
    } else if (const std::optional<ClientState> state = parse_state(line)) {
        {
            std::lock_guard lock(m_session.m_mutex);
            if (state->name == "CONNECTED")
                m_session.m_local_address = state->local_address;
            else
                m_session.m_local_address.clear();
            if (state->name == "RECONNECTING" || state->name == "EXITING")
                m_session.m_pushed_gateway.clear();
        }
        if (state->name == "CONNECTED")
            release_held_lines();
    }
}

// Credentials that openvpn would refuse are refused before it starts.
bool ClientRun::credentials_fit()
{
    std::string user_fault;
    std::string password_fault;
    {
        std::lock_guard lock(m_session.m_mutex);
        user_fault = management_argument_fault(m_session.m_user);
        password_fault = management_argument_fault(m_session.m_password);
    }
    if (!user_fault.empty())
        report("the user name " + user_fault + "; the client does not start");
    else if (!password_fault.empty())
        report("the password " + password_fault + "; the client does not start");
    return user_fault.empty() && password_fault.empty();
}

// A problem of the run, on the standard output and to the line handler like
// the client's own lines.
void ClientRun::report(const std::string& problem)
{
    const std::string line = "kzr_ovpn_lib: " + problem;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    m_session.deliver_line(line);
}

void ClientRun::answer_credentials()
{
    std::optional<std::string> user;
    std::optional<std::string> password;
    {
        std::lock_guard lock(m_session.m_mutex);
        user = management_quote(m_session.m_user);
        password = management_quote(m_session.m_password);
    }
    if (!user || !password) {
        // Only credentials handed over for a later run, while this one ran, get here.
        report("the user name or password cannot be answered on the management interface; the client stops");
        kill(m_child, SIGTERM);
        return;
    }
    std::string answer = "username \"Auth\" " + *user + "\npassword \"Auth\" " + *password + "\n";
    send_management(answer);
    explicit_bzero(answer.data(), answer.size());
    explicit_bzero(password->data(), password->size());
}

void ClientRun::send_management(const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(m_management, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

int ClientRun::reap()
{
    int status = 0;
    while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    if (m_adapter_assigned)
        release_adapter();
    {
        std::lock_guard lock(m_session.m_mutex);
        m_session.m_child = 0;
        m_session.m_local_address.clear();
        m_session.m_pushed_gateway.clear();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace kzr_ovpn
