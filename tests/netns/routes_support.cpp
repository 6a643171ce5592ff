#include "netns/routes_support.h"

#include "core/library_units.h"
#include "routes/route_module.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

// Passed to posix_spawnp so the child inherits the test's environment, PATH included, which the
// search for `ip` relies on.
extern char** environ;

std::string run_program(const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child except as its stdout, which the dup2 action
    // gives it.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading so read sees end of file once the child
    // exits; otherwise the loop would block forever.
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t length; (length = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(length));
    close(pipe_ends[0]);
    int status = 0;
    // A failed spawn, a death by signal or a nonzero exit adds a nonfatal failure naming the
    // program and its first argument; the output read is still returned.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "failed: " << arguments.front() << " " << (arguments.size() > 1 ? arguments[1] : "");
    return output;
}

std::vector<std::string> ip_routes(const std::vector<std::string>& selector)
{
    std::vector<std::string> arguments{"ip", "-4", "route", "show"};
    arguments.insert(arguments.end(), selector.begin(), selector.end());
    std::vector<std::string> lines;
    std::istringstream output(run_program(arguments));
    for (std::string line; std::getline(output, line);) {
        // `ip` may end lines with a blank; on an all-blank line npos + 1 wraps to 0 and the line
        // becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

void ip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run_program(command);
}

uint32_t interface_index(const char* name)
{
    return if_nametoindex(name);
}

namespace {

// Attaching to the persistent TUN device gives it a carrier, as a running
// tunnel would; the descriptor stays open for the suite's life.
void hold_tunnel()
{
    // The static lambda runs once per process, so every later test reuses the same descriptor and
    // a failure to attach is reported only once.
    static const int held = [] {
        const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // Copying at most IFNAMSIZ - 1 bytes leaves the last byte zero from the value-initialized
        // ifreq.
        std::strncpy(request.ifr_name, "kestrunvpn", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, TUNSETIFF, &request) != 0)
            ADD_FAILURE() << "cannot attach to kestrunvpn";
        return fd;
    }();
    (void)held;
}

}  // namespace

void RouteSuite::SetUp()
{
    hold_tunnel();
    // Removes routes left by earlier tests, both those added by hand and those marked with the
    // program's protocol.
    for (const char* maker : {"static", kOurProtocol})
        ip({"route", "flush", "proto", maker});
    // Removes every default route, raised and relay ones included, before the topology's single
    // default route comes back.
    ip({"route", "flush", "exact", "0.0.0.0/0"});
    ip({"route", "add", "default", "via", "10.66.1.1", "dev", "lan0"});
    kzr_global_context_init();
    fill_route_module(g_context->modules.route);
    fill_traffic_module(g_context->modules.traffic);
}

void RouteSuite::TearDown()
{
    kzr_global_context_free();
}

void RoutePolicy::SetUp()
{
    RouteSuite::SetUp();
    // The library must sit in the program folder before load, since it is loaded from there.
    folder.copy_from_build("libkzr_netkit.so");
    ASSERT_TRUE(kzr_netkit_library().load());
}

void RoutePolicy::TearDown()
{
    // The library goes before the base TearDown frees the global context.
    kzr_netkit_library().unload();
    RouteSuite::TearDown();
}

void RoutePolicy::useDialMode(int32_t dial)
{
    g_context->dial = dial;
    // Only OpenVPN reports a tunnel gateway; other modes get an empty string.
    host.tunnelGateway = dial == kDialOpenvpn ? kTunnelGateway : "";
}

std::vector<std::string> RoutePolicy::tunnelRoutes() const
{
    std::vector<std::string> destinations;
    for (const std::string& line : ip_routes({"proto", kOurProtocol}))
        destinations.push_back(line.substr(0, line.find(' ')));
    return destinations;
}
