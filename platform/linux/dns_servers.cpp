/*
 * Lists IPv4 name servers from a resolver file: systemd-resolved's upstream list when readable,
 * otherwise /etc/resolv.conf, keeping only "nameserver" lines.
 */
#include "platform/dns_servers.h"
#include "platform/ipv4.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kResolvedUpstream = "/run/systemd/resolve/resolv.conf";
constexpr const char* kResolverConfiguration = "/etc/resolv.conf";

}  // namespace

int dns_servers_read(std::vector<std::string>& servers)
{
    servers.clear();
    const char* path = access(kResolvedUpstream, R_OK) == 0 ? kResolvedUpstream : kResolverConfiguration;
    std::ifstream in(path);
    if (!in)
        return errno != 0 ? errno : ENOENT;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, server;
        // IPv6 servers are skipped, and any words after the address are ignored.
        if (words >> keyword >> server && keyword == "nameserver" && is_dotted_ipv4(server))
            servers.push_back(server);
    }
    return 0;
}

}  // namespace platform
