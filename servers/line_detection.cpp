#include "servers/line_detection.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/program_folder.h"

#include <arpa/inet.h>

#include <fstream>
#include <optional>

namespace {

// The address in network byte order, as the socket library's parser gives it.
std::optional<uint32_t> parse_address(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void set_line(uint8_t line)
{
    g_context->localnet_1 = line;
    net2str(line, g_context->localnet);
}

}  // namespace

void net2str(int ordinal, std::string& text)
{
    switch (ordinal) {
    case lnauto: text = "自动"; break;
    case lncnc: text = "网通"; break;
    case lntel: text = "电信"; break;
    default: break;
    }
}

void detect_line()
{
    std::ifstream ranges(platform::program_path(kTelecomRangesFile));
    if (!ranges) {
        log("quillon.localnet", std::string("cannot read ") + kTelecomRangesFile + "; the line is taken as 网通");
        set_line(lncnc);
        return;
    }
    // An address that does not parse lies in no range; neither does a line that does not parse.
    const auto local = parse_address(trimmed(g_context->localIp));
    for (std::string line; local && std::getline(ranges, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const auto network = parse_address(trimmed(line.substr(0, comma)));
        const auto mask = parse_address(trimmed(line.substr(comma + 1)));
        if (network && mask && (*mask & *local) == (*mask & *network)) {
            set_line(lntel);
            return;
        }
    }
    set_line(lncnc);
}

void init_net()
{
    if (g_context->localnet_1 == lnauto)
        detect_line();
}
