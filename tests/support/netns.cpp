/*
 * Moves a test process into a network namespace of its own and raises its loopback. Without root,
 * it first enters a user namespace so that unshare(CLONE_NEWNET) is permitted. It also checks
 * whether a --netns= path names the namespace the process is in, by comparing device and inode
 * with /proc/self/ns/net. A suite main built on that check drops the argument before GoogleTest
 * parses the rest.
 */
#include "support/netns.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

bool write_file(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Without root, a user namespace maps the caller to root inside it.
bool enter_user_namespace(std::string& error)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0) {
        error = std::string("unshare(CLONE_NEWUSER): ") + std::strerror(errno);
        return false;
    }
    // setgroups must be denied before an unprivileged process may write gid_map. Each map gives id
    // 0 inside to the caller's outside id, one id wide.
    if (!write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        error = "cannot map the user into its namespace";
        return false;
    }
    return true;
}

bool bring_loopback_up(std::string& error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding IFF_UP keeps the interface's other flags. errno
    // comes from whichever step failed.
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (!up)
        error = std::string("cannot bring lo up: ") + std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return up;
}

}  // namespace

bool enter_private_network_namespace(std::string& error)
{
    if (geteuid() != 0 && !enter_user_namespace(error))
        return false;
    if (unshare(CLONE_NEWNET) != 0) {
        error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    return bring_loopback_up(error);
}

bool inside_named_network_namespace(const char* argument)
{
    constexpr const char* prefix = "--netns=";
    if (!argument || std::strncmp(argument, prefix, std::strlen(prefix)) != 0)
        return false;
    struct stat named {};
    struct stat own {};
    return stat(argument + std::strlen(prefix), &named) == 0 && stat("/proc/self/ns/net", &own) == 0 && named.st_dev == own.st_dev
        && named.st_ino == own.st_ino;
}

int run_suite_inside_named_network_namespace(int argc, char** argv, const char* refusal)
{
    if (argc < 2 || !inside_named_network_namespace(argv[1])) {
        std::fprintf(stderr, "%s\n", refusal);
        return 1;
    }
    // Overwriting argv[1] with the program name and shifting by one drops the --netns argument, so
    // GoogleTest sees argv[0] followed by the remaining arguments.
    argv[1] = argv[0];
    --argc;
    ++argv;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
