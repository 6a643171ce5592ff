// ksvpninstall: installs and removes the client's virtual network adapter, a
// persistent TUN device that lives until it is removed.
//
//   ksvpninstall install INF NAME   creates the adapter NAME that INF describes
//   ksvpninstall remove NAME        deletes the adapter NAME
//
// Exit codes: 0 done (also when the adapter already was as asked), 1 wrong
// command line, 2 the description cannot be read or names another adapter,
// 3 the adapter cannot be created or deleted (no right, no TUN support),
// 4 a device of that name exists and is not a TUN device.
//
// A user's client starts it through pkexec. It then makes the adapter that
// user's, so the user's openvpn opens it without any privilege, and it reads
// no description but the one shipped beside it: the command line is the
// user's, the rights are root's.
#include "platform/adapters.h"
#include "platform/program_folder.h"
#include "platform/text.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

enum Exit { done = 0,
            usage = 1,
            bad_description = 2,
            refused = 3,
            not_tun = 4 };

constexpr const char* kUsage = "usage: ksvpninstall install INF NAME\n"
                               "       ksvpninstall remove NAME\n";

// The adapter name of the description: its "Adapter=" line (case of the key
// ignored); comments start with ';' or '#'.
std::optional<std::string> described_adapter(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    for (std::string line; std::getline(in, line);) {
        line = platform::trimmed(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '#' || equals == std::string::npos)
            continue;
        if (strcasecmp(platform::trimmed(line.substr(0, equals)).c_str(), "adapter") == 0)
            return platform::trimmed(line.substr(equals + 1));
    }
    return std::nullopt;
}

bool valid_name(const std::string& name)
{
    return !name.empty() && name.size() < IFNAMSIZ && name.find_first_of("/ \t:") == std::string::npos && name != "."
        && name != "..";
}

bool exists(const std::string& name)
{
    return if_nametoindex(name.c_str()) != 0;
}

// The user for whom pkexec runs us, from the variable pkexec itself sets.
std::optional<uid_t> pkexec_user()
{
    const char* value = std::getenv("PKEXEC_UID");
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || value[0] == '-' || uid >= static_cast<uid_t>(-1))
        return std::nullopt;
    return static_cast<uid_t>(uid);
}

// The adapter's owner as the kernel reports it; -1 for none.
long adapter_owner(const std::string& name)
{
    std::ifstream in("/sys/class/net/" + name + "/owner");
    long owner = -1;
    in >> owner;
    return owner;
}

// Under pkexec only the description beside the installer is read.
bool description_allowed(const std::string& path)
{
    if (!std::getenv("PKEXEC_UID"))
        return true;
    std::error_code error;
    const auto folder = std::filesystem::canonical(std::filesystem::path(path), error).parent_path();
    return !error && folder == std::filesystem::canonical(platform::program_folder(), error) && !error;
}

// Attaches to (or creates) the TUN device `name`, hands it to `owner` when
// one is given, and sets whether it outlives us.
Exit set_persistent(const std::string& name, bool persistent, std::optional<uid_t> owner = std::nullopt)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "ksvpninstall: /dev/net/tun: %s\n", std::strerror(errno));
        return refused;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    Exit result = done;
    if (ioctl(fd, TUNSETIFF, &request) != 0 || (owner && ioctl(fd, TUNSETOWNER, static_cast<unsigned long>(*owner)) != 0)
        || ioctl(fd, TUNSETPERSIST, persistent ? 1 : 0) != 0) {
        std::fprintf(stderr, "ksvpninstall: %s: %s\n", name.c_str(), std::strerror(errno));
        result = refused;
    }
    close(fd);
    return result;
}

Exit install_adapter(const std::string& description, const std::string& name)
{
    if (!description_allowed(description)) {
        std::fprintf(stderr, "ksvpninstall: through pkexec only the description beside the installer is read\n");
        return bad_description;
    }
    const std::optional<std::string> adapter = described_adapter(description);
    if (!adapter) {
        std::fprintf(stderr, "ksvpninstall: %s names no adapter\n", description.c_str());
        return bad_description;
    }
    if (*adapter != name) {
        std::fprintf(stderr, "ksvpninstall: %s describes \"%s\", not \"%s\"\n", description.c_str(), adapter->c_str(),
                     name.c_str());
        return bad_description;
    }
    const std::optional<uid_t> owner = pkexec_user();
    if (exists(name)) {
        if (!platform::adapter_is_tun(name)) {
            std::fprintf(stderr, "ksvpninstall: %s exists and is not a TUN device\n", name.c_str());
            return not_tun;
        }
        // An adapter in use cannot be attached to again: only one that must
        // change hands is touched.
        if (!owner || adapter_owner(name) == static_cast<long>(*owner))
            return done;
    }
    return set_persistent(name, true, owner);
}

Exit remove_adapter(const std::string& name)
{
    if (!exists(name))
        return done;
    if (!platform::adapter_is_tun(name)) {
        std::fprintf(stderr, "ksvpninstall: %s is not a TUN device\n", name.c_str());
        return not_tun;
    }
    return set_persistent(name, false);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 4 && valid_name(argv[3]))
        return install_adapter(argv[2], argv[3]);
    if (command == "remove" && argc == 3 && valid_name(argv[2]))
        return remove_adapter(argv[2]);
    std::fputs(kUsage, stderr);
    return usage;
}
