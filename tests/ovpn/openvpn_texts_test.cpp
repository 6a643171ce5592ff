// The texts that the OpenVPN client library exchanges with openvpn.
#include "openvpn_texts.h"

#include "platform/ipv4.h"

#include <gtest/gtest.h>

namespace {

using namespace kzr_ovpn;

// Builds an argv-style array from the given options and passes it to client_arguments with a fixed
// configuration path and folder, so each expected list can spell both out.
std::vector<std::string> arguments_of(std::vector<const char*> given)
{
    // client_arguments takes a null-terminated array like main's argv, and the terminator marks
    // where the given options end.
    given.push_back(nullptr);
    return client_arguments(const_cast<char**>(given.data()), "/run/x/client.conf", "/opt/quillon/");
}

// The cases pin how the options are rewritten. --pause-exit and --show-adapters are dropped, and
// --config with the value after it becomes --config with the given path. Options such as --verb 4
// keep their place after it. A --config without a value, or no options at all, still yields
// exactly one --config.
TEST(OpenvpnTextsTest, CommandLineDropsWindowsOptionsAndPointsConfigAtTheGivenLines)
{
    struct Case {
        std::vector<const char*> given;
        std::vector<std::string> expected;
    };
    // Every expected command opens with the program name and --cd with the folder, whatever was
    // given.
    const std::vector<std::string> start = {"openvpn", "--cd", "/opt/quillon/"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = start;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const Case cases[] = {
        {{"--pause-exit", "--config", "ovpn.vpn"}, with({"--config", "/run/x/client.conf"})},
        {{"--config", "ovpn.vpn", "--verb", "4"}, with({"--config", "/run/x/client.conf", "--verb", "4"})},
        {{"--show-adapters"}, with({"--config", "/run/x/client.conf"})},
        {{}, with({"--config", "/run/x/client.conf"})},
        {{"--config"}, with({"--config", "/run/x/client.conf"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arguments_of(c.given), c.expected) << c.given.size();
    // A null array counts as no options, so the result is only the opening, --cd with the folder
    // and --config with the path.
    EXPECT_EQ(client_arguments(nullptr, "/c", "/f/"), (std::vector<std::string>{"openvpn", "--cd", "/f/", "--config", "/c"}));
}

// The test pins order only. The default verb line must come before the given one, and the given
// dev line before the dev line naming the adapter the library forces.
TEST(OpenvpnTextsTest, ConfigurationPutsDefaultsFirstAndWhatTheLibraryNeedsLast)
{
    // The arguments are the given configuration lines, the adapter name and the management socket
    // path, which reappears in the management line checked below.
    const std::string text = client_configuration({"client", "verb 1", "dev tap", "route-gateway 1.2.3.4"}, "kestrunvpn", "/run/x/m");
    const size_t verb_default = text.find("verb 3\n");
    const size_t verb_given = text.find("verb 1\n");
    const size_t dev_given = text.find("dev tap\n");
    const size_t dev_forced = text.find("dev kestrunvpn\n");
    ASSERT_NE(verb_default, std::string::npos);
    ASSERT_NE(dev_forced, std::string::npos);
    EXPECT_LT(verb_default, verb_given);
    EXPECT_LT(dev_given, dev_forced);
    // Each line the library relies on must stand after the given dev line, so no given line can
    // follow it.
    for (const char* line : {"dev-type tun\n", "ifconfig-noexec\n", "route-noexec\n", "pull-filter ignore \"redirect-gateway\"\n",
                             "management /run/x/m unix\n", "management-hold\n", "management-query-passwords\n", "auth-user-pass\n",
                             "auth-retry none\n", "remap-usr1 SIGTERM\n"})
        EXPECT_GT(text.find(line), dev_given) << line;
    // The text ends with a newline, so its last line is complete.
    EXPECT_EQ(text.back(), '\n');
}

// management_quote wraps a value in double quotes and puts a backslash before each quote and each
// backslash. Bytes above 0x7F pass unchanged, while a line break, a carriage return or a NUL gives
// nullopt.
TEST(OpenvpnTextsTest, ManagementQuotingEscapesQuotesAndBackslashesAndRefusesLineBreaks)
{
    struct Case {
        std::string value;
        std::optional<std::string> quoted;
    };
    // The limit counts bytes of the value before escaping. 256 backslashes become 512 inside the
    // quotes and are still taken. 257 bytes are refused, whether plain letters or the 128 plus 129
    // high bytes of the last case.
    const Case cases[] = {
        {"month123", "\"month123\""},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\xd5\xc5\xc8\xfd", "\"\xd5\xc5\xc8\xfd\""},
        {"line\nbreak", std::nullopt},
        {"carriage\rreturn", std::nullopt},
        {std::string("nul\0byte", 8), std::nullopt},
        {std::string(256, 'x'), "\"" + std::string(256, 'x') + "\""},
        {std::string(256, '\\'), "\"" + std::string(512, '\\') + "\""},
        {std::string(257, 'x'), std::nullopt},
        {std::string(128, '\xd5') + std::string(129, '\xc5'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(management_quote(c.value), c.quoted) << c.value;
}

// management_argument_fault returns an empty text for an acceptable value and otherwise the
// reason. The last case is 301 bytes long yet names the line break, so the line-break fault takes
// precedence over the length fault.
TEST(OpenvpnTextsTest, ValuesTheManagementInterfaceRefusesAreNamedWithTheirFault)
{
    struct Case {
        std::string value;
        const char* fault;
    };
    const Case cases[] = {
        {"month123", ""},
        {std::string(256, 'x'), ""},
        {"", ""},
        {std::string(257, 'x'), "is longer than 256 bytes, the most openvpn takes"},
        {std::string(4096, 'x'), "is longer than 256 bytes, the most openvpn takes"},
        {"line\nbreak", "holds a line break or a NUL byte"},
        {std::string(300, 'x') + "\r", "holds a line break or a NUL byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(management_argument_fault(c.value), c.fault) << c.value.size();
}

// is_management_error holds only for a line that starts with "ERROR:" in capitals. A ">FATAL:"
// notification that carries ERROR later in the line is not an error, and neither is a lower-case
// error, a SUCCESS reply or an empty line.
TEST(OpenvpnTextsTest, RefusedCommandsAreTheManagementErrorReplies)
{
    EXPECT_TRUE(is_management_error("ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): xxx"));
    EXPECT_TRUE(is_management_error("ERROR: no username is currently needed at this time"));
    for (const char* line : {"SUCCESS: 'Auth' password entered, but not yet verified", ">PASSWORD:Verification Failed: 'Auth'",
                             ">STATE:1797154806,CONNECTED,SUCCESS,10.67.8.2,10.67.1.1,8000,,", ">FATAL:ERROR: cannot open TUN", "error: x", ""})
        EXPECT_FALSE(is_management_error(line)) << line;
}

// parse_state needs the ">STATE:" prefix and a name in the second comma-separated field. The
// tunnel address comes from the fourth field only when it reads as an IPv4 address. Otherwise the
// address is empty while the state itself is kept.
TEST(OpenvpnTextsTest, StateNotificationsGiveTheStateAndTheTunnelAddress)
{
    struct Case {
        const char* line;
        std::optional<std::string> name;
        std::string address;
    };
    // ">STATE:1700000000" has only the time field, so it gives no state, and a line without the
    // leading '>' gives none either.
    const Case cases[] = {
        {">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,10.67.1.1,8000,,", "CONNECTED", "10.8.0.2"},
        {">STATE:1700000000,RECONNECTING,ping-restart,,,,,", "RECONNECTING", ""},
        {">STATE:1700000000,ASSIGN_IP,,10.8.0.6,,,,", "ASSIGN_IP", "10.8.0.6"},
        {">STATE:1700000000,CONNECTED,SUCCESS,not-an-address,10.67.1.1", "CONNECTED", ""},
        {">STATE:1700000000", std::nullopt, ""},
        {">INFO:OpenVPN Management Interface", std::nullopt, ""},
        {"STATE:1,CONNECTED,SUCCESS,10.8.0.2", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<ClientState> state = parse_state(c.line);
        ASSERT_EQ(state.has_value(), c.name.has_value()) << c.line;
        if (state) {
            EXPECT_EQ(state->name, *c.name) << c.line;
            EXPECT_EQ(state->local_address, c.address) << c.line;
        }
    }
}

// pushed_gateway reads only a PUSH_REPLY line, and an address after route-gateway wins. Without
// one, the second ifconfig value is the gateway, unless the topology is subnet, where that value
// is a netmask and the result is nullopt. "route-gateway dhcp" yields nothing, and a route option
// is never taken for the gateway, as the second case shows.
TEST(OpenvpnTextsTest, PushedOptionsGiveTheGateway)
{
    struct Case {
        const char* line;
        std::optional<std::string> gateway;
    };
    const Case cases[] = {
        {"2026-12-13 03:20:01 PUSH: Received control message: 'PUSH_REPLY,route-gateway 10.67.8.1,topology subnet,ping 10,"
         "ifconfig 10.67.8.2 255.255.255.0,peer-id 0'",
         "10.67.8.1"},
        {"PUSH: Received control message: 'PUSH_REPLY,route 10.8.0.1,topology net30,ifconfig 10.8.0.6 10.8.0.5'", "10.8.0.5"},
        {"PUSH: Received control message: 'PUSH_REPLY,ifconfig 10.8.0.6 10.8.0.5'", "10.8.0.5"},
        {"PUSH: Received control message: 'PUSH_REPLY,topology subnet,ifconfig 10.67.8.2 255.255.255.0'", std::nullopt},
        {"PUSH: Received control message: 'PUSH_REPLY,route-gateway dhcp'", std::nullopt},
        {"PUSH: Received control message: 'PUSH_REPLY,ping 10'", std::nullopt},
        {"Initialization Sequence Completed", std::nullopt},
        {"route-gateway 10.0.0.1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pushed_gateway(c.line), c.gateway) << c.line;
}

// openvpn leaves the adapter to the library: the address, its netmask or
// peer and the MTU come from the configuration and the server's push.
TEST(OpenvpnTextsTest, InterfaceOptionsGiveTheAdaptersAddress)
{
    // The defaults are the values that a case yielding no address leaves unchecked.
    struct Case {
        std::vector<std::string> options;
        std::optional<std::string> local;  // nullopt: no usable address
        int prefix_length = 32;
        std::string peer;  // "" on a subnet
        uint32_t mtu = 1500;
    };
    const Case cases[] = {
        {{"route-gateway 10.67.8.1", "topology subnet", "ping 10", "ifconfig 10.67.8.2 255.255.255.0", "peer-id 0"},
         "10.67.8.2",
         24,
         "",
         1500},
        {{"topology net30", "ifconfig 10.8.0.6 10.8.0.5"}, "10.8.0.6", 32, "10.8.0.5", 1500},
        // openvpn's client default is net30: the second value is the peer.
        {{"ifconfig 10.8.0.6 10.8.0.5", "tun-mtu 1400"}, "10.8.0.6", 32, "10.8.0.5", 1400},
        {{"topology p2p", "ifconfig 10.8.0.6 10.8.0.5"}, "10.8.0.6", 32, "10.8.0.5", 1500},
        // The push comes after the configuration and overrides it.
        {{"ifconfig 10.1.1.1 10.1.1.2", "topology subnet", "ifconfig 10.67.8.9 255.255.0.0"}, "10.67.8.9", 16, "", 1500},
        {{"topology subnet", "ifconfig 10.67.8.2 255.0.255.0"}, std::nullopt, 32, "", 1500},
        {{"ifconfig 10.67.8.2"}, std::nullopt, 32, "", 1500},
        {{"ifconfig 10.67.8 10.67.8.1"}, std::nullopt, 32, "", 1500},
        {{"ifconfig 10.8.0.6 10.8.0.5", "tun-mtu 67"}, std::nullopt, 32, "", 1500},
        {{"ifconfig 10.8.0.6 10.8.0.5", "tun-mtu 65536"}, std::nullopt, 32, "", 1500},
        {{"ifconfig 10.8.0.6 10.8.0.5", "tun-mtu 1400x"}, std::nullopt, 32, "", 1500},
        {{"route-gateway 10.67.8.1", "ping 10"}, std::nullopt, 32, "", 1500},
    };
    for (const Case& c : cases) {
        InterfaceOptions options;
        // take_interface_option folds each option into the same InterfaceOptions in order, so a
        // later ifconfig or topology replaces an earlier one, as the override case shows.
        for (const std::string& option : c.options)
            take_interface_option(option, options);
        // tunnel_address checks the collected options together and yields nothing unless they form
        // a whole address.
        const std::optional<platform::TunnelAddress> address = tunnel_address(options);
        SCOPED_TRACE(::testing::PrintToString(c.options));
        ASSERT_EQ(address.has_value(), c.local.has_value());
        if (!address)
            continue;
        EXPECT_EQ(platform::dotted(address->local), *c.local);
        EXPECT_EQ(address->prefix_length, c.prefix_length);
        // A peer of 0 stands for none, which the cases write as an empty text.
        EXPECT_EQ(address->peer == 0 ? "" : platform::dotted(address->peer), c.peer);
        EXPECT_EQ(address->mtu, c.mtu);
    }
}

// pushed_options returns the comma-separated options inside the quotes after PUSH_REPLY, without
// PUSH_REPLY itself and without the log prefix. Any other line, even a bare option, gives nullopt.
TEST(OpenvpnTextsTest, PushedOptionsAreTheOptionsOfThePushReplyLineOnly)
{
    EXPECT_EQ(pushed_options("2026-12-13 PUSH: Received control message: 'PUSH_REPLY,topology subnet,ifconfig 10.67.8.2 "
                             "255.255.255.0,tun-mtu 1400'"),
              (std::vector<std::string>{"topology subnet", "ifconfig 10.67.8.2 255.255.255.0", "tun-mtu 1400"}));
    EXPECT_EQ(pushed_options("Initialization Sequence Completed"), std::nullopt);
    EXPECT_EQ(pushed_options("ifconfig 10.8.0.6 10.8.0.5"), std::nullopt);
}

}  // namespace
