/*
 * Works out the user's line by matching the reported local address against network/mask pairs read
 * from kTelecomRangesFile beside the program, and records the result in the shared context.
 * line_of_address only reads the file and returns lntel or lncnc. store_line writes both
 * localnet_1 and its name, and detect_line and init_net chain the two, init_net only while the
 * line is still lnauto.
 */
#include "servers/line_detection.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "platform/ipv4.h"
#include "platform/program_folder.h"
#include "platform/text.h"

#include <fstream>
#include <optional>

void net2str(int ordinal, std::string& text)
{
    switch (ordinal) {
    case lnauto: text = "自动"; break;
    case lncnc: text = "网通"; break;
    case lntel: text = "电信"; break;
    default: break;
    }
}

uint8_t line_of_address(const std::string& localIp)
{
    std::ifstream ranges(platform::program_path(kTelecomRangesFile));
    if (!ranges) {
        log("quillon.localnet", std::string("cannot read ") + kTelecomRangesFile + "; the line is taken as 网通");
        return lncnc;
    }
    // An address that does not parse lies in no range; neither does a line that does not parse.
    const auto local = platform::parse_ipv4(platform::trimmed(localIp));
    for (std::string line; local && std::getline(ranges, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const auto network = platform::parse_ipv4(platform::trimmed(line.substr(0, comma)));
        const auto mask = platform::parse_ipv4(platform::trimmed(line.substr(comma + 1)));
        if (network && mask && (*mask & *local) == (*mask & *network))
            return lntel;
    }
    return lncnc;
}

void store_line(uint8_t line)
{
    g_context->localnet_1 = line;
    net2str(line, g_context->localnet);
}

void detect_line()
{
    store_line(line_of_address(g_context->localIp));
}

void init_net()
{
    if (g_context->localnet_1 == lnauto)
        detect_line();
}
