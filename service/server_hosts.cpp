#include "service/server_hosts.h"

#include "core/library_units.h"
#include "outside/dns_to_ip/dns_to_ip.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

void write_default_file(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "[SERVERS]\n";
    int number = 1;
    for (const char* host : kDefaultValidationHosts)
        out << "server" << number++ << "=" << host << "\n";
}

// The address of one host name: empty when it does not resolve, the fallback
// address when there is no resolver to ask.
std::string resolve(const std::string& name)
{
    auto* resolver = BOUND_EXPORT(dns_to_ip_library(), get_host_ip_by_name);
    const auto ansi = platform::utf8_to_gbk(name);
    if (!resolver || !ansi)
        return kFallbackValidationAddress;
    char address[DNS_TO_IP_SIZE] = {};
    resolver(ansi->c_str(), address);
    address[DNS_TO_IP_SIZE - 1] = '\0';
    return address;
}

}  // namespace

int load_server_hosts(const std::string& file_name, std::vector<std::string>& list)
{
    // The user's own list, else the one shipped beside the program, else the
    // built-in hosts written down where the user's settings live.
    std::string path = platform::user_file_path(platform::UserFileKind::settings, file_name);
    if (!std::filesystem::exists(path)) {
        const std::string shipped = platform::program_path(file_name);
        if (std::filesystem::exists(shipped))
            path = shipped;
        else
            write_default_file(path);
    }
    const platform::IniFile file(path);
    for (const std::string& key : file.key_names("servers"))
        list.push_back(resolve(file.read_string("SERVERS", key, "")));
    if (list.size() >= 2) {
        const auto duplicate = std::find(list.begin() + 1, list.end(), list.front());
        if (duplicate != list.end())
            list.erase(duplicate);
    }
    return 1;
}

bool try_validation_servers(const std::string& file_name, std::string& host,
                            const std::function<bool(const std::string& address)>& attempt)
{
    std::vector<std::string> addresses;
    load_server_hosts(file_name, addresses);
    for (const std::string& address : addresses) {
        host = address;
        if (attempt(address))
            return true;
    }
    return false;
}
