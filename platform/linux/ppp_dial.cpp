#include "platform/ppp_dial.h"

#include "platform/adapters.h"
#include "platform/ini_file.h"
#include "platform/ipv4.h"
#include "platform/private_folder.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr int kPasswordFd = 3;
constexpr int kPollMilliseconds = 100;
constexpr auto kTermGrace = std::chrono::seconds(5);
constexpr std::string_view kInterfaceLine = "Using interface ";
constexpr std::string_view kL2tpLac = "kestrun";
constexpr auto kL2tpDialLimit = std::chrono::seconds(30);
constexpr std::string_view kL2tpPppdExited = "pppd exited for call ";
constexpr std::string_view kL2tpGaveUp[] = {"Maximum retries exceeded", "Connection closed to", "Unable to "};

struct Link {
    PppHandle handle = 0;
    pid_t pid = 0;
    int output = -1;  // pppd's standard output and error
    PppNotify notify;
    std::mutex mutex;
    uint32_t state = kPppStateDialling;
    std::string interface_name;
    std::string local_address;
    bool hung_up = false;
    bool reaped = false;  // the pid may belong to another process now
    std::chrono::steady_clock::time_point hung_up_at;
    std::atomic<bool> finished = false;
    std::thread watcher;

    // An L2TP link is an xl2tpd of its own, with its files in a private folder.
    bool l2tp = false;
    std::string folder;
    std::string control_path;
    std::string control_command;  // holds the password until it is sent
    std::chrono::steady_clock::time_point dial_limit;
    uint32_t l2tp_error = 0;
    uint32_t l2tp_extended = 0;
};

struct Links {
    std::mutex mutex;
    PppHandle last_handle = 0;
    std::map<PppHandle, std::shared_ptr<Link>> active;
    // Every link whose watcher has not been joined yet, active or not. A
    // watcher's link lives here until the watcher is joined.
    std::vector<std::shared_ptr<Link>> watched;

    ~Links() { end_all(); }

    // Asks every link's pppd or xl2tpd to end and waits for the watchers,
    // which end one that does not listen.
    void end_all()
    {
        std::vector<std::shared_ptr<Link>> ending;
        {
            std::lock_guard lock(mutex);
            active.clear();
            ending.swap(watched);
        }
        for (const auto& link : ending) {
            {
                std::lock_guard lock(link->mutex);
                if (!link->hung_up) {
                    link->hung_up = true;
                    link->hung_up_at = std::chrono::steady_clock::now();
                    if (!link->reaped)
                        kill(link->pid, SIGTERM);
                }
            }
            if (link->watcher.get_id() == std::this_thread::get_id())
                link->watcher.detach();
            else if (link->watcher.joinable())
                link->watcher.join();
        }
    }
};

Links& links()
{
    static Links value;
    return value;
}

std::shared_ptr<Link> find_link(PppHandle handle)
{
    std::lock_guard lock(links().mutex);
    const auto found = links().active.find(handle);
    return found == links().active.end() ? nullptr : found->second;
}

// Joins the watchers that have ended, so threads do not pile up over many dials.
void reap_finished_watchers()
{
    std::vector<std::shared_ptr<Link>> done;
    {
        std::lock_guard lock(links().mutex);
        auto& watched = links().watched;
        const auto first_done = std::stable_partition(watched.begin(), watched.end(), [](const auto& link) { return !link->finished; });
        done.assign(first_done, watched.end());
        watched.erase(first_done, watched.end());
    }
    for (const auto& link : done)
        if (link->watcher.joinable() && link->watcher.get_id() != std::this_thread::get_id())
            link->watcher.join();
        else if (link->watcher.joinable())
            link->watcher.detach();
}

std::string interface_with_address(const std::string& name)
{
    std::vector<Adapter> adapters;
    if (adapters_read(adapters) != 0)
        return {};
    for (const Adapter& adapter : adapters)
        if (adapter.name == name && !adapter.addresses.empty())
            return adapter.addresses.front();
    return {};
}

// An xl2tpd whose call failed or ended is ended too; a dial that had not come
// up keeps the error it ended with.
void end_l2tp(Link& link, uint32_t error, uint32_t extended)
{
    if (link.state == kPppStateDialling && link.l2tp_error == 0) {
        link.l2tp_error = error;
        link.l2tp_extended = extended;
    }
    if (!link.reaped)
        kill(link.pid, SIGTERM);
}

void read_l2tp_line(Link& link, std::string_view line)
{
    std::lock_guard lock(link.mutex);
    if (const size_t at = line.find(kL2tpPppdExited); at != std::string_view::npos) {
        const size_t code = line.rfind(' ');
        const int status = std::atoi(std::string(line.substr(code + 1)).c_str());
        end_l2tp(link, ppp_error_of_exit_status(status), static_cast<uint32_t>(status));
        return;
    }
    // Lines that end a call before it is up; once up, only pppd's end counts.
    if (link.state != kPppStateDialling)
        return;
    for (std::string_view gave_up : kL2tpGaveUp)
        if (line.find(gave_up) != std::string_view::npos)
            end_l2tp(link, kPppNoAnswer, 0);
}

// Takes the interface name from pppd's "Using interface pppN" line.
void read_output_line(Link& link, std::string_view line)
{
    if (link.l2tp)
        return read_l2tp_line(link, line);
    if (const size_t at = line.find(kInterfaceLine); at != std::string_view::npos) {
        std::lock_guard lock(link.mutex);
        link.interface_name = std::string(line.substr(at + kInterfaceLine.size()));
        while (!link.interface_name.empty() && std::isspace(static_cast<unsigned char>(link.interface_name.back())))
            link.interface_name.pop_back();
    }
}

// Reads what pppd has written so far; false at the end of its output.
bool drain_output(Link& link, std::string& pending)
{
    char buffer[1024];
    const ssize_t got = read(link.output, buffer, sizeof buffer);
    if (got <= 0)
        return got < 0 && errno == EAGAIN;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        read_output_line(link, std::string_view(pending).substr(0, end));
    return true;
}

// Reports the connected state once the named interface carries its address.
void check_link_up(Link& link)
{
    std::string name;
    bool report = false;
    {
        std::lock_guard lock(link.mutex);
        if (link.state != kPppStateDialling || link.interface_name.empty() || link.hung_up)
            return;
        name = link.interface_name;
    }
    const std::string address = interface_with_address(name);
    if (address.empty())
        return;
    {
        std::lock_guard lock(link.mutex);
        link.local_address = address;
        link.state = kPppStateConnected;
        report = !link.hung_up;
    }
    if (report)
        link.notify(link.handle, kPppStateConnected, 0, 0);
}

// Hands xl2tpd the call once its control pipe is open, and ends a call that
// did not come up in time.
void drive_l2tp(Link& link)
{
    std::lock_guard lock(link.mutex);
    if (!link.control_command.empty()) {
        const int control = open(link.control_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (control >= 0) {
            const ssize_t written = write(control, link.control_command.data(), link.control_command.size());
            close(control);
            std::fill(link.control_command.begin(), link.control_command.end(), '\0');
            link.control_command.clear();
            if (written < 0)
                end_l2tp(link, kPppPortNotAvailable, 0);
        }
    }
    if (link.state == kPppStateDialling && !link.hung_up && std::chrono::steady_clock::now() > link.dial_limit)
        end_l2tp(link, kPppNoAnswer, 0);
}

// A pppd that ignores the polite request to end is ended after a grace period.
void enforce_hang_up(Link& link)
{
    std::lock_guard lock(link.mutex);
    if (link.hung_up && !link.reaped && std::chrono::steady_clock::now() - link.hung_up_at > kTermGrace)
        kill(link.pid, SIGKILL);
}

void watch(Link* link)
{
    std::string pending;
    bool output_open = true;
    int status = 0;
    for (;;) {
        if (waitpid(link->pid, &status, WNOHANG) == link->pid) {
            std::lock_guard lock(link->mutex);
            link->reaped = true;
            break;
        }
        pollfd ready{link->output, POLLIN, 0};
        if (output_open && poll(&ready, 1, kPollMilliseconds) > 0)
            output_open = drain_output(*link, pending);
        else if (!output_open)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        check_link_up(*link);
        if (link->l2tp)
            drive_l2tp(*link);
        enforce_hang_up(*link);
    }
    // What pppd wrote just before it ended is read for its diagnostics' sake.
    for (pollfd ready{link->output, POLLIN, 0}; output_open && poll(&ready, 1, 0) > 0;)
        output_open = drain_output(*link, pending);
    close(link->output);
    bool report_error = false;
    uint32_t error = 0;
    uint32_t extended = 0;
    {
        std::lock_guard lock(link->mutex);
        report_error = link->state == kPppStateDialling && !link->hung_up;
        link->state = kPppStateDisconnected;
        link->local_address.clear();
        const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        error = link->l2tp_error != 0 ? link->l2tp_error : ppp_error_of_exit_status(exit_status);
        extended = link->l2tp_error != 0 ? link->l2tp_extended : static_cast<uint32_t>(exit_status);
        link->control_command.clear();
    }
    if (!link->folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(link->folder, ignored);
    }
    if (report_error)
        link->notify(link->handle, kPppStateDisconnected, error, extended);
    link->finished = true;
}

std::vector<std::string> split_blanks(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe()
    {
        if (read_end >= 0)
            close(read_end);
        if (write_end >= 0)
            close(write_end);
    }
    bool open() { return pipe2(&read_end, O_CLOEXEC) == 0; }
};

// The password goes into the pipe before pppd starts; the write end is closed
// so the plugin reads to its end.
bool fill_password_pipe(Pipe& pipe, const std::string& password)
{
    if (password.size() >= PIPE_BUF)
        return false;
    const bool written = write(pipe.write_end, password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(pipe.write_end);
    pipe.write_end = -1;
    return written;
}

// Starts a tunnel helper (pppd or xl2tpd) with its output on `output` and,
// when `password` is not -1, that descriptor as its descriptor 3. It ends
// with the program and is recorded in the program's journal; it leads a
// process group of its own, into which pppd starts its pseudo-terminal
// program (pptp) and xl2tpd its pppd, and which pppd ends with itself.
std::optional<pid_t> spawn_helper(const std::string& program, const std::vector<std::string>& arguments, int output, int password)
{
    SpawnOptions options{.end_with_program = true, .own_process_group = true, .null_input = true, .descriptors = {{output, 1}, {output, 2}}, .record = tunnel_process_record()};
    if (password >= 0)
        options.descriptors.emplace_back(password, kPasswordFd);
    return spawn_process(program, arguments, options);
}

// Names and passwords go to xl2tpd in one blank-separated control line.
bool is_plain_word(const std::string& text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)); });
}

// A word of pppd's options file, whatever it holds: in double quotes, with
// quotes and backslashes escaped, so that blanks, '#' and quotes inside stay
// part of the word.
std::string options_word(const std::string& value)
{
    std::string word = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

uint32_t start_pptp(const PppEntry& entry, const PppDialRequest& request, Link& link)
{
    std::vector<std::string> arguments;
    if (!ppp_arguments(entry, request, kPasswordFd, arguments))
        return kPppPortNotAvailable;
    Pipe password;
    Pipe output;
    if (!password.open() || !output.open() || !fill_password_pipe(password, request.password))
        return kPppPortNotAvailable;
    const std::optional<pid_t> pid = spawn_helper(request.pppd, arguments, output.write_end, password.read_end);
    if (!pid)
        return kPppPortNotAvailable;
    fcntl(output.read_end, F_SETFL, O_NONBLOCK);
    link.pid = *pid;
    link.output = std::exchange(output.read_end, -1);
    return kPppOk;
}

bool write_private_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// An L2TP link runs an xl2tpd of its own from a private folder. The password
// reaches it through its control pipe, and from it pppd's through a pipe too.
uint32_t start_l2tp(const PppEntry& entry, const PppDialRequest& request, Link& link)
{
    const std::optional<std::string> folder = make_private_folder(kL2tpFolderPrefix);
    if (!folder)
        return kPppPortNotAvailable;
    link.folder = *folder + "/";
    L2tpFiles files;
    if (!ppp_l2tp_files(entry, request, link.folder, "ppp-l2tp" + std::to_string(link.handle), files)) {
        std::filesystem::remove_all(link.folder);
        return kPppAuthenticationFailure;
    }
    Pipe output;
    const std::vector<std::string> arguments = {"-D", "-c", link.folder + "xl2tpd.conf", "-p", link.folder + "xl2tpd.pid", "-C", link.folder + "control"};
    const bool written = write_private_file(link.folder + "xl2tpd.conf", files.configuration)
        && write_private_file(link.folder + "options", files.options) && write_private_file(link.folder + "l2tp-secrets", "");
    const std::optional<pid_t> pid = written && output.open() ? spawn_helper(request.xl2tpd, arguments, output.write_end, -1) : std::nullopt;
    if (!pid) {
        std::filesystem::remove_all(link.folder);
        return kPppPortNotAvailable;
    }
    fcntl(output.read_end, F_SETFL, O_NONBLOCK);
    link.pid = *pid;
    link.output = std::exchange(output.read_end, -1);
    link.l2tp = true;
    link.interface_name = "ppp-l2tp" + std::to_string(link.handle);
    link.control_path = link.folder + "control";
    link.control_command = std::move(files.control_command);
    link.dial_limit = std::chrono::steady_clock::now() + kL2tpDialLimit;
    return kPppOk;
}

// The system's pppd needs the kernel's PPP driver: its device node, or the
// driver already loaded. Without it no link can come up, as on a machine with
// no dial-up port, and the dial says so at once (a stand-in pppd needs none).
bool kernel_refuses_system_pppd(const std::string& pppd)
{
    if (pppd != "/usr/sbin/pppd" && pppd != "/sbin/pppd")
        return false;
    return access("/dev/ppp", F_OK) != 0 && access("/sys/module/ppp_generic", F_OK) != 0;
}

}  // namespace

uint32_t ppp_error_of_exit_status(int status)
{
    switch (status) {
    case 11:  // the peer did not authenticate itself
    case 19:  // the peer refused our name and password
        return kPppAuthenticationFailure;
    case 8:   // the connect script failed
    case 10:  // negotiation failed
    case 15:  // the peer stopped answering echo requests
    case 16:  // the pseudo-terminal hung up: the server never answered
        return kPppNoAnswer;
    case 1:  // fatal error
    case 2:  // option error
    case 3:  // not allowed to run
    case 4:  // no PPP in the kernel
    case 6:  // lock failure
    case 7:  // the device could not be opened
    case 9:  // the pseudo-terminal command could not be run
        return kPppPortNotAvailable;
    default:
        return kPppRemoteDisconnection;
    }
}

uint32_t ppp_read_entry(const std::string& phonebook, const std::string& name, PppEntry& entry)
{
    if (!std::ifstream(phonebook))
        return kPppCannotOpenPhonebook;
    const IniFile book(phonebook);
    const auto sections = book.section_names();
    const bool present = std::any_of(sections.begin(), sections.end(), [&](const std::string& section) {
        return section.size() == name.size()
            && std::equal(section.begin(), section.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    if (!present)
        return kPppCannotFindEntry;
    entry.link = book.read_string(name, "Link", "");
    entry.pty = book.read_string(name, "Pty", "");
    entry.options = split_blanks(book.read_string(name, "Options", ""));
    return kPppOk;
}

bool ppp_arguments(const PppEntry& entry, const PppDialRequest& request, int password_fd, std::vector<std::string>& arguments)
{
    const size_t placeholder = entry.pty.find("%s");
    if (entry.link != "pptp" || placeholder == std::string::npos)
        return false;
    std::string pty = entry.pty;
    pty.replace(placeholder, 2, request.server);
    arguments = {"nodetach"};
    arguments.insert(arguments.end(), entry.options.begin(), entry.options.end());
    const std::vector<std::string> dial = {"pty", pty, "user", request.user, "remotename", request.entry, "ipparam", request.entry,
                                           "plugin", "passwordfd.so", "passwordfd", std::to_string(password_fd)};
    arguments.insert(arguments.end(), dial.begin(), dial.end());
    return true;
}

bool ppp_l2tp_files(const PppEntry& entry, const PppDialRequest& request, const std::string& folder, const std::string& interface,
                    L2tpFiles& files)
{
    if (entry.link != "l2tp" || !is_plain_word(request.user) || !is_plain_word(request.password))
        return false;
    files.configuration = "[global]\n"
                          "access control = no\n"
                          "auth file = "
        + folder + "l2tp-secrets\n"
                   "[lac "
        + std::string(kL2tpLac) + "]\n"
                                  "lns = "
        + request.server + "\n"
                           "pppoptfile = "
        + folder + "options\n"
                   "autodial = no\n"
                   "redial = no\n"
                   "require authentication = no\n";
    files.options.clear();
    for (const std::string& option : entry.options)
        files.options += option + "\n";
    files.options += "ifname " + options_word(interface) + "\nuser " + options_word(request.user) + "\nremotename " + options_word(request.entry)
        + "\nipparam " + options_word(request.entry) + "\n";
    files.control_command = "c " + std::string(kL2tpLac) + " " + request.user + " " + request.password + "\n";
    return true;
}

uint32_t ppp_dial(const PppDialRequest& request, PppNotify notify, PppHandle& handle)
{
    reap_finished_watchers();
    PppEntry entry;
    if (const uint32_t status = ppp_read_entry(request.phonebook, request.entry, entry); status != kPppOk)
        return status;
    // The server address goes into the command pppd runs and into xl2tpd's configuration.
    if (!is_dotted_ipv4(request.server))
        return kPppServerNameNotResolved;
    if (kernel_refuses_system_pppd(request.pppd))
        return kPppPortNotAvailable;
    auto link = std::make_shared<Link>();
    {
        std::lock_guard lock(links().mutex);
        link->handle = ++links().last_handle;
    }
    const uint32_t status = entry.link == "l2tp" ? start_l2tp(entry, request, *link) : start_pptp(entry, request, *link);
    if (status != kPppOk)
        return status;
    link->notify = std::move(notify);
    std::lock_guard lock(links().mutex);
    links().active[link->handle] = link;
    links().watched.push_back(link);
    // The handle is known before the watcher can report anything for it.
    handle = link->handle;
    link->watcher = std::thread(watch, link.get());
    return kPppOk;
}

uint32_t ppp_hang_up(PppHandle handle)
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(links().mutex);
        const auto found = links().active.find(handle);
        if (found == links().active.end())
            return kPppInvalidHandle;
        link = found->second;
        links().active.erase(found);
    }
    std::lock_guard lock(link->mutex);
    link->hung_up = true;
    link->hung_up_at = std::chrono::steady_clock::now();
    if (!link->reaped)
        kill(link->pid, SIGTERM);
    return kPppOk;
}

uint32_t ppp_connect_status(PppHandle handle, uint32_t& state)
{
    const auto link = find_link(handle);
    if (!link)
        return kPppInvalidHandle;
    std::lock_guard lock(link->mutex);
    state = link->state;
    return kPppOk;
}

uint32_t ppp_local_address(PppHandle handle, std::string& address)
{
    const auto link = find_link(handle);
    if (!link)
        return kPppInvalidHandle;
    std::lock_guard lock(link->mutex);
    if (link->state != kPppStateConnected)
        return kPppNoProjection;
    address = link->local_address;
    return kPppOk;
}

void ppp_hang_up_all()
{
    links().end_all();
}

}  // namespace platform
