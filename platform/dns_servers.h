// The system's DNS servers. Linux keeps one list for all adapters: the
// resolver configuration, or the upstream list of systemd-resolved where it
// runs (its /etc/resolv.conf then names only the local stub).
#pragma once

#include <string>
#include <vector>

namespace platform {

// 0 with the IPv4 name servers in the order of the file (possibly none), or
// the errno value of opening the file.
int dns_servers_read(std::vector<std::string>& servers);

}  // namespace platform
