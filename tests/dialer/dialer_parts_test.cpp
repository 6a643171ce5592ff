// kzr_dialer without a link: argument checks and their lines, the rate
// arithmetic and the measurement, where the helpers are found, the phonebook
// entries and the pppd arguments built from them, and the dial errors that
// pppd's exit statuses stand for. Real dials are in the network suite.
#include "dialer_internal.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <limits>

namespace {

// One argument check: the single stdout line it must print, the call to make, and the code it must
// return.
struct ArgumentCase {
    const char* line;
    std::function<int()> call;
    int result;
};

TEST(DialerArguments, MissingOrWrongArgumentsAreRefusedWithTheirLine)
{
    // Seventeen bytes: with the size given as 17 the size check passes and the later checks are
    // reached, while 15 is refused.
    char buffer[17];
    uint32_t value = 0;
    // Null texts give 3 even when the protocol is also bad. Protocols 4 and -1 give 302. A zero
    // third argument of get_vpn_net_gateway or a zero interface index gives 3. Unknown ids or
    // addresses give 320, 422 or 420.
    const ArgumentCase cases[] = {
        {"Error: PARAM, in dial_up()\n", [] { return dial_up(1, nullptr, "secret", "10.0.0.1"); }, 3},
        {"Error: PARAM, in dial_up()\n", [] { return dial_up(1, "user", nullptr, "10.0.0.1"); }, 3},
        {"Error: PARAM, in dial_up()\n", [] { return dial_up(1, "user", "secret", nullptr); }, 3},
        // The texts are checked before the protocol.
        {"Error: PARAM, in dial_up()\n", [] { return dial_up(9, nullptr, "secret", "10.0.0.1"); }, 3},
        {"Error: No Protocol in dial_up()\n", [] { return dial_up(4, "user", "secret", "10.0.0.1"); }, 302},
        // A negative protocol is a large unsigned one.
        {"Error: No Protocol in dial_up()\n", [] { return dial_up(-1, "user", "secret", "10.0.0.1"); }, 302},
        {"Error: PARAM, in get_vpn_net_gateway()\n", [] { return get_vpn_net_gateway(nullptr, 17, 1); }, 3},
        {"Error: PARAM, in get_vpn_net_gateway()\n", [&] { return get_vpn_net_gateway(buffer, 17, 0); }, 3},
        {"Error: Buffer Size, in get_vpn_net_gateway()\n", [&] { return get_vpn_net_gateway(buffer, 15, 1); }, 2},
        {"Error: Failed to call RasGetProjectionInfoA in get_vpn_net_gateway()\n", [&] { return get_vpn_net_gateway(buffer, 17, 999); }, 320},
        {"Error: PARAM, in get_adapter_index()\n", [&] { return get_adapter_index(nullptr, &value); }, 3},
        {"Error: PARAM, in get_adapter_index()\n", [] { return get_adapter_index("10.0.0.1", nullptr); }, 3},
        {"Error: No such index!\n", [&] { return get_adapter_index("192.0.2.77", &value); }, 422},
        {"Error: PARAM, in get_net_octets()\n", [&] { return get_net_octets(0, &value, &value); }, 3},
        {"Error: PARAM, in get_net_octets()\n", [&] { return get_net_octets(1, nullptr, &value); }, 3},
        {"Error :Failed to Call GetIfEntry in get_net_octets()\n", [&] { return get_net_octets(999999, &value, &value); }, 420},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Capturing stdout around each call means the call must print its line and nothing more.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST(DialerArguments, HangingUpWithoutAConnectionDoesNothing)
{
    // Clearing the callback first ensures no earlier connection or callback is in play; hanging up
    // must then print nothing.
    set_dial_callback(0, nullptr);
    testing::internal::CaptureStdout();
    dial_down();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DialerArguments, EachProtocolDialsItsEntry)
{
    // Protocols 1 and 2 dial their own entries; 0 and 3 both dial OPENVPN.
    EXPECT_STREQ(dialer_entry_of(0), "OPENVPN");
    EXPECT_STREQ(dialer_entry_of(1), "KESTRUN_PPTP");
    EXPECT_STREQ(dialer_entry_of(2), "KESTRUN_L2TP");
    EXPECT_STREQ(dialer_entry_of(3), "OPENVPN");
}

TEST(DialerRates, RatesAreBytesPerSecondAcrossAWrap)
{
    struct Case {
        uint32_t before, after, elapsed;
        uint32_t rate;
    };
    // The rate is the byte difference modulo 2^32, times 1000, divided by the elapsed ms and
    // truncated; for example 0xFFFFFF00 to 0x100 is 512 bytes in 1000 ms, giving 512, and 2000
    // bytes in 990 ms gives 2020.
    const Case cases[] = {
        {1000, 3000, 1000, 2000},
        {1000, 3000, 990, 2020},  // truncated, not rounded
        {0, 0, 1000, 0},
        {0xFFFFFF00u, 0x00000100u, 1000, 512},  // wrapped past 2^32
        {0xFFFFFFFFu, 0, 1000, 1},
        {0, 100'000'000, 1000, 100'000'000},  // a fast link: the product exceeds 32 bits
        {0, 0xFFFFFFFFu, 1, std::numeric_limits<uint32_t>::max()},
        {0, 500, 0, 500'000},  // no time passed: taken as one millisecond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " in " << c.elapsed << " ms");
        EXPECT_EQ(dialer_rate(c.before, c.after, c.elapsed), c.rate);
    }
}

// Counters and ticks that a measurement reads in turn.
struct ScriptedProbe {
    // status is what the octets call returns; sent and received are the counters it reports.
    struct Reading {
        int status;
        uint32_t sent, received;
    };
    // Readings and ticks are taken from the front in order, so each script must hold at least as
    // many entries as the measurement reads.
    std::deque<Reading> readings;
    std::deque<uint32_t> ticks;
    bool wait_result = true;
    int waits = 0;

    // The lambdas capture this, so the ScriptedProbe must outlive the SpeedProbe it returns; here
    // each one is passed straight into the call.
    SpeedProbe probe()
    {
        SpeedProbe probe;
        probe.octets = [this](uint32_t, uint32_t* sent, uint32_t* received) {
            const Reading reading = readings.front();
            readings.pop_front();
            *sent = reading.sent;
            *received = reading.received;
            return reading.status;
        };
        probe.ticks = [this] {
            const uint32_t tick = ticks.front();
            ticks.pop_front();
            return tick;
        };
        probe.wait = [this] {
            ++waits;
            return wait_result;
        };
        return probe;
    }
};

TEST(DialerRates, AMeasurementTakesTwoReadingsAroundTheWait)
{
    ScriptedProbe script;
    // Sent goes from 0xFFFFF000 to 0x1000 across the wrap, 8192 bytes; received goes from 100 to
    // 2100, 2000 bytes.
    script.readings = {{0, 0xFFFFF000u, 100}, {0, 0x00001000u, 2100}};
    // The tick count itself wraps too.
    script.ticks = {0xFFFFFE00u, 0x000001E8u};
    uint32_t rates[2] = {7, 7};
    EXPECT_EQ(compute_net_speed(5, rates, script.probe()), 0);
    EXPECT_EQ(script.waits, 1);
    // rates[0] takes the sent rate and rates[1] the received rate.
    EXPECT_EQ(rates[0], 8192u * 1000 / 1000);
    EXPECT_EQ(rates[1], 2000u);
}

TEST(DialerRates, AFailedReadingOrACutWaitEndsTheMeasurement)
{
    struct Case {
        const char* name;
        std::deque<ScriptedProbe::Reading> readings;
        bool wait_result;
        int result;
        const char* line;
    };
    // A failed reading returns its status and prints the line. A wait that returns false stops
    // after the first reading with kMeasurementStopped and prints nothing. The rates are left
    // untouched in every case.
    const Case cases[] = {
        {"first reading", {{420, 0, 0}}, true, 420, "Error: Failed to call get_net_octets()  in compute_net_speed()\n"},
        {"second reading", {{0, 1, 1}, {420, 0, 0}}, true, 420, "Error: Failed to call get_net_octets()  in compute_net_speed()\n"},
        {"wait cut short", {{0, 1, 1}}, false, kMeasurementStopped, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProbe script;
        script.readings = c.readings;
        script.ticks = {0, 1000};
        script.wait_result = c.wait_result;
        uint32_t rates[2] = {7, 9};
        testing::internal::CaptureStdout();
        EXPECT_EQ(compute_net_speed(5, rates, script.probe()), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(rates[0], 7u);
        EXPECT_EQ(rates[1], 9u);
    }
}

TEST(DialerSettings, HelpersComeFromTheSettingsBesideTheLibrary)
{
    struct Case {
        const char* settings;  // nullptr: no settings.ini
        std::string pppd;      // relative: below the folder
        std::string xl2tpd;
    };
    // Missing settings, empty values or a section without the keys give the /usr/sbin helpers.
    // Section and key names match in any case. A relative path is taken below the folder and an
    // absolute one is kept.
    const Case cases[] = {
        {nullptr, "/usr/sbin/pppd", "/usr/sbin/xl2tpd"},
        {"[dial]\npppd=\nxl2tpd=\n", "/usr/sbin/pppd", "/usr/sbin/xl2tpd"},
        {"[registry]\nroot=\n", "/usr/sbin/pppd", "/usr/sbin/xl2tpd"},
        {"[Dial]\nPPPD=helpers/pppd\n", "helpers/pppd", "/usr/sbin/xl2tpd"},
        {"[dial]\npppd=/opt/ppp/sbin/pppd\nxl2tpd=l2tp/xl2tpd\n", "/opt/ppp/sbin/pppd", "l2tp/xl2tpd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings.ini");
        TempProgramFolder folder;
        if (c.settings)
            folder.write_file("settings.ini", c.settings);
        const DialerSettings settings = dialer_settings_in(folder.path());
        // The expected path is built the same way: kept when it starts with '/', otherwise joined
        // below the folder.
        EXPECT_EQ(settings.pppd, c.pppd.front() == '/' ? c.pppd : folder.file(c.pppd));
        EXPECT_EQ(settings.xl2tpd, c.xl2tpd.front() == '/' ? c.xl2tpd : folder.file(c.xl2tpd));
        // The phonebook is always rasphone.pbk in the folder, whatever settings.ini says.
        EXPECT_EQ(settings.phonebook, folder.file("rasphone.pbk"));
    }
}

TEST(DialerPhonebook, TheShippedPhonebookHoldsTheThreeEntries)
{
    const std::string phonebook = std::string(QUILLON_SOURCE_DIR) + "data/rasphone.pbk";
    // The fields are, in order, pppd, xl2tpd, phonebook, entry name, user, password and server;
    // this request leaves the entry name empty.
    const platform::PppDialRequest request{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", phonebook, "", "alice", "s3cret", "192.0.2.10"};
    for (const char* name : {"KESTRUN_PPTP", "KESTRUN_L2TP", "OPENVPN"}) {
        SCOPED_TRACE(name);
        platform::PppEntry entry;
        ASSERT_EQ(platform::ppp_read_entry(phonebook, name, entry), platform::kPppOk);
        EXPECT_FALSE(entry.options.empty());
        // No entry names a server: the address always comes from the dial.
        EXPECT_EQ(entry.pty.find("192.0.2"), std::string::npos);
    }
    platform::PppEntry pptp;
    ASSERT_EQ(platform::ppp_read_entry(phonebook, "KESTRUN_PPTP", pptp), platform::kPppOk);
    std::vector<std::string> arguments;
    // The 3 is the password descriptor number that the built arguments pass to pppd's passwordfd
    // plugin.
    ASSERT_TRUE(platform::ppp_arguments(pptp, request, 3, arguments));
    // The server is substituted for the pty's placeholder within a single argument.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "/usr/sbin/pptp 192.0.2.10 --nolaunchpppd"), arguments.end());
}

TEST(DialerPhonebook, MissingPhonebooksAndEntriesAreDialErrors)
{
    TempProgramFolder folder;
    // A minimal phonebook with one entry, whose Pty line is read back verbatim.
    folder.write_file("rasphone.pbk", "[KESTRUN_PPTP]\nLink=pptp\nPty=pptp %s\n");
    platform::PppEntry entry;
    EXPECT_EQ(platform::ppp_read_entry(folder.file("missing.pbk"), "KESTRUN_PPTP", entry), platform::kPppCannotOpenPhonebook);
    EXPECT_EQ(platform::ppp_read_entry(folder.file("rasphone.pbk"), "OPENVPN", entry), platform::kPppCannotFindEntry);
    // Entry names are looked up in any case.
    EXPECT_EQ(platform::ppp_read_entry(folder.file("rasphone.pbk"), "kestrun_pptp", entry), platform::kPppOk);
    EXPECT_EQ(entry.pty, "pptp %s");
}

TEST(DialerPhonebook, PppdArgumentsCarryTheDialButNeverThePassword)
{
    platform::PppEntry entry;
    entry.link = "pptp";
    entry.pty = "/usr/sbin/pptp %s --nolaunchpppd";
    entry.options = {"noauth", "mtu", "1400"};
    const platform::PppDialRequest request{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", "rasphone.pbk", "KESTRUN_PPTP", "alice bob", "pa ss", "198.51.100.7"};
    std::vector<std::string> arguments;
    ASSERT_TRUE(platform::ppp_arguments(entry, request, 3, arguments));
    // The order is nodetach, the entry's options, the pty with the server filled in, user,
    // remotename and ipparam set to the entry name, then the passwordfd plugin and the descriptor.
    // "alice bob" stays one argument.
    const std::vector<std::string> expected = {"nodetach", "noauth", "mtu", "1400", "pty", "/usr/sbin/pptp 198.51.100.7 --nolaunchpppd",
                                               "user", "alice bob", "remotename", "KESTRUN_PPTP", "ipparam", "KESTRUN_PPTP", "plugin", "passwordfd.so", "passwordfd", "3"};
    EXPECT_EQ(arguments, expected);
    // The password reaches pppd only through the descriptor, never as an argument.
    for (const std::string& argument : arguments)
        EXPECT_EQ(argument.find("pa ss"), std::string::npos) << argument;
}

TEST(DialerPhonebook, EntriesThatCannotBeDialledGiveNoArguments)
{
    struct Case {
        const char* name;
        platform::PppEntry entry;
    };
    // An l2tp link is refused here because xl2tpd starts pppd itself; an empty link, an empty pty
    // and a pty without the server placeholder cannot be dialled either.
    const Case cases[] = {
        {"l2tp link: xl2tpd starts pppd", {"l2tp", "", {"noauth"}}},
        {"no link", {"", "pptp %s", {}}},
        {"no pty", {"pptp", "", {}}},
        {"pty without the server", {"pptp", "/usr/sbin/pptp 10.0.0.1", {}}},
    };
    const platform::PppDialRequest request{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", "rasphone.pbk", "KESTRUN_L2TP", "alice", "secret", "198.51.100.7"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        EXPECT_FALSE(platform::ppp_arguments(c.entry, request, 3, arguments));
    }
}

TEST(DialerPhonebook, AnL2tpDialGetsXl2tpdFilesWithoutItsPassword)
{
    platform::PppEntry entry;
    entry.link = "l2tp";
    entry.options = {"noauth", "mtu", "1400"};
    const platform::PppDialRequest request{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", "rasphone.pbk", "KESTRUN_L2TP", "alice", "s3cret!", "198.51.100.7"};
    platform::L2tpFiles files;
    // The private folder ends in a slash and is joined directly in front of the file names
    // expected below.
    ASSERT_TRUE(platform::ppp_l2tp_files(entry, request, "/tmp/private/", "ppp-l2tp4", files));
    EXPECT_NE(files.configuration.find("\nlns = 198.51.100.7\n"), std::string::npos);
    EXPECT_NE(files.configuration.find("\npppoptfile = /tmp/private/options\n"), std::string::npos);
    EXPECT_NE(files.configuration.find("\nauth file = /tmp/private/l2tp-secrets\n"), std::string::npos);
    EXPECT_NE(files.configuration.find("\nredial = no\n"), std::string::npos);
    // The entry's options come one per line, followed by the interface, user, remotename and
    // ipparam, with the texts in quotes.
    EXPECT_EQ(files.options,
              "noauth\nmtu\n1400\nifname \"ppp-l2tp4\"\nuser \"alice\"\nremotename \"KESTRUN_L2TP\"\nipparam \"KESTRUN_L2TP\"\n");
    // The password appears only in the control command, "c", the fixed name, the user and the
    // password separated by blanks and ended by a line break.
    EXPECT_EQ(files.control_command, "c kestrun alice s3cret!\n");
    EXPECT_EQ(files.configuration.find("s3cret!"), std::string::npos);
    EXPECT_EQ(files.options.find("s3cret!"), std::string::npos);

    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* link;
    };
    // The control line separates words by blanks and ends at a line break, so blanks or a line
    // break in the name or password are refused, as are empty texts and a link other than l2tp.
    const Case refused[] = {
        {"blank in the name", "alice bob", "secret", "l2tp"},
        {"blank in the password", "alice", "sec ret", "l2tp"},
        {"line break in the password", "alice", "secret\nc other", "l2tp"},
        {"empty name", "", "secret", "l2tp"},
        {"empty password", "alice", "", "l2tp"},
        {"not an L2TP entry", "alice", "secret", "pptp"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        entry.link = c.link;
        const platform::PppDialRequest bad{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", "rasphone.pbk", "KESTRUN_L2TP", c.user, c.password, "198.51.100.7"};
        EXPECT_FALSE(platform::ppp_l2tp_files(entry, bad, "/tmp/private/", "ppp-l2tp4", files));
    }
}

// What a backslash escape of pppd's options files stands for, the letter
// after the backslash at `at`; moves past the escape.
std::string pppd_escape(const std::string& text, size_t& at)
{
    // at points just past the backslash; after the call it points past the whole escape.
    const char c = text[at++];
    // Reads up to `most` digits of the given base while they are present and adds each one; the
    // value becomes a single character.
    const auto digits = [&](int base, int most, auto is_digit) {
        int value = 0;
        for (int n = 0; n < most && at < text.size() && is_digit(static_cast<unsigned char>(text[at])); ++n)
            value = value * base + std::stoi(std::string(1, text[at++]), nullptr, base);
        return std::string(1, static_cast<char>(value));
    };
    switch (c) {
    case '\n':
        return "";  // a continued line
    case 'a':
        return "\a";
    case 'b':
        return "\b";
    case 'f':
        return "\f";
    case 'n':
        return "\n";
    case 'r':
        return "\r";
    case 's':
        return " ";
    case 't':
        return "\t";
    case 'x':
        // Up to two hex digits; for example "\x41" consumes "41" and gives the value 0x41.
        return digits(16, 2, [](unsigned char d) { return std::isxdigit(d) != 0; });
    default:
        break;
    }
    if (c >= '0' && c <= '7') {
        // The first octal digit is part of the value, so at steps back onto it; "\101" reads three
        // digits: 1*64 + 0*8 + 1 = 65.
        --at;
        return digits(8, 3, [](unsigned char d) { return d >= '0' && d <= '7'; });
    }
    // Any other character, such as a backslash, a quote or '#', stands for itself.
    return std::string(1, c);
}

// The words of a pppd options file, read by pppd's rules: blanks separate
// words, '#' outside a word's quotes starts a comment, double or single
// quotes enclose blanks, and a backslash takes the next character as it is,
// or as a C-like escape ("\n", "\s", octal, "\x" hex).
std::vector<std::string> pppd_words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    const auto more = [&] { return at < text.size(); };
    for (;;) {
        // Blanks and comments between words are skipped, with a comment running to the line break
        // or to the end of the text.
        while (more() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
            if (text[at] == '#')
                at = std::min(text.find('\n', at), text.size());
            else
                ++at;
        }
        if (!more())
            return words;
        std::string word;
        char quote = 0;
        while (more()) {
            const char c = text[at++];
            // A backslash is honoured inside quotes too; one at the very end of the text is kept
            // as a plain character.
            if (c == '\\' && more()) {
                word += pppd_escape(text, at);
            } else if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (std::isspace(static_cast<unsigned char>(c)) || c == '#') {
                // A blank or '#' outside quotes ends the word; at steps back so the skipping loop
                // deals with it.
                --at;
                break;
            } else {
                word += c;
            }
        }
        // A pair of empty quotes still yields a word, an empty one.
        words.push_back(word);
    }
}

TEST(DialerPhonebook, L2tpUserNamesReachPppdAsTheyAre)
{
    platform::PppEntry entry;
    entry.link = "l2tp";
    entry.options = {"noauth"};
    // Quotes, backslashes, escape-like texts, '#', an '=' and non-ASCII bytes must all come back
    // as the very same single word.
    const char* const names[] = {"a\"b", "\"", "a\\b", "\\", "end\\", "a#b", "#a", "a'b", "'",
                                 "\\n", "\\x41", "\\101", "\\s", "\"#\\'", "\"quoted\"", "user=x", "\xd5\xc5\xc8\xfd"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const platform::PppDialRequest request{"/usr/sbin/pppd", "/usr/sbin/xl2tpd", "rasphone.pbk", "KESTRUN_L2TP", name, "secret", "198.51.100.7"};
        platform::L2tpFiles files;
        ASSERT_TRUE(platform::ppp_l2tp_files(entry, request, "/tmp/private/", "ppp-l2tp4", files));
        const std::vector<std::string> words = pppd_words(files.options);
        // The names given must appear unchanged as the word after "user", so the quoting in the
        // options file has to neutralise each of them.
        const std::vector<std::string> expected = {"noauth", "ifname", "ppp-l2tp4", "user", name, "remotename", "KESTRUN_L2TP", "ipparam", "KESTRUN_L2TP"};
        EXPECT_EQ(words, expected) << files.options;
    }
}

TEST(DialerPhonebook, AServerAddressIsCheckedWhole)
{
    // A reader that stops at the NUL would take the address in front.
    const std::string phonebook = std::string(QUILLON_SOURCE_DIR) + "data/rasphone.pbk";
    using namespace std::string_literals;
    for (const char* entry : {"KESTRUN_PPTP", "KESTRUN_L2TP"}) {
        SCOPED_TRACE(entry);
        // The address carries a NUL followed by an extra lns line, which would end up in the
        // xl2tpd configuration if only its front were checked.
        const platform::PppDialRequest request{"/nonexistent/pppd", "/nonexistent/xl2tpd", phonebook, entry, "alice", "secret",
                                               "10.0.0.1\0\nlns = 10.6.6.6"s};
        platform::PppHandle handle = 0;
        // The whole text must fail to resolve, with no handle given out; the helper paths point
        // nowhere, so no dial can start.
        EXPECT_EQ(platform::ppp_dial(
                      request, [](platform::PppHandle, uint32_t, uint32_t, uint32_t) {}, handle),
                  platform::kPppServerNameNotResolved);
        EXPECT_EQ(handle, 0u);
    }
}

TEST(DialerErrors, PppdExitStatusesStandForTheDialErrorsCallersKnow)
{
    struct Case {
        int status;
        uint32_t error;
    };
    // Statuses 19 and 11 give 691. Statuses 16, 8, 10 and 15 give 678. Statuses 4, 2, 9 and 1 give
    // 633. Statuses 5, -1 and even 0 give 629.
    const Case cases[] = {
        {19, 691},  // our login refused
        {11, 691},
        {16, 678},  // the server never answered
        {8, 678},
        {10, 678},
        {15, 678},
        {4, 633},  // no PPP in the kernel
        {2, 633},  // bad options
        {9, 633},  // the pty command did not run
        {1, 633},
        {5, 629},   // ended by a signal
        {-1, 629},  // killed
        {0, 629},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(platform::ppp_error_of_exit_status(c.status), c.error);
    }
}

}  // namespace
