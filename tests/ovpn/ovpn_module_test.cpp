// The OpenVPN module over a stand-in client library: what it hands the
// library, how it reads the client's output, and when it calls what.
#include "ovpn/fake_ovpn_control.h"

#include "connection/ovpn_module.h"
#include "support/temp_program_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The argument list each dial is expected to hand the client library unchanged, checked whole in
// the dial test.
const std::vector<std::string> kClientArguments = {"--pause-exit", "--config", "ovpn.vpn"};

// The folder, the module entry and the control block are static and shared by all tests, because
// the module keeps the first library it loads. Each test resets the control block at its start and
// hangs up at its end.
class OvpnModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The module keeps the first library it loads, so one folder serves the suite.
        s_folder = std::make_unique<TempProgramFolder>();
        // The library must be in the folder before init, which loads it from there.
        std::filesystem::copy_file(QUILLON_FAKE_OVPN_DIR "libkzr_ovpn_lib.so", s_folder->file("libkzr_ovpn_lib.so"));
        fill_ovpn_module(s_entry);
        // Suite setup stops here unless init reports the adapter ready.
        ASSERT_EQ(s_entry.init(), 1);
        // RTLD_NOLOAD returns a handle only if this copy is already loaded, so a null here means
        // init did not load it. dlclose afterwards drops only the reference this call added, and
        // the module's own handle keeps the library and its control block loaded.
        void* library = dlopen(s_folder->file("libkzr_ovpn_lib.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        // The exported fake_ovpn_control function hands out the control block that the library and
        // the tests share.
        auto* control = reinterpret_cast<FakeOvpnControl* (*)()>(dlsym(library, "fake_ovpn_control"));
        ASSERT_NE(control, nullptr);
        s_control = control();
        dlclose(library);
    }

    static void TearDownTestSuite()
    {
        // Hanging up before the folder is removed leaves no client running.
        s_entry.hangup();
        s_folder.reset();
    }

    void SetUp() override
    {
        ASSERT_NE(s_control, nullptr);
        // Each test starts from a reset control block and the default two-line template with
        // "remote @host @port".
        s_control->reset();
        s_folder->write_file("ovpn.vpn", "client\nremote @host @port\n");
    }

    // Without this, a client left running by one test would still be up when the next test dials.
    void TearDown() override { s_entry.hangup(); }

    // Every helper reads or writes the shared block only while it holds the block's mutex.
    static int calls(const char* name)
    {
        std::lock_guard lock(s_control->mutex);
        return s_control->calls[name];
    }

    // output holds the lines the client prints, and ends_by_itself tells whether the client exits
    // after them instead of running until it is stopped.
    static void behave(std::vector<std::string> output, bool ends_by_itself)
    {
        std::lock_guard lock(s_control->mutex);
        s_control->output = std::move(output);
        s_control->ends_by_itself = ends_by_itself;
    }

    static bool client_running()
    {
        std::lock_guard lock(s_control->mutex);
        return s_control->running;
    }

    // One fixed dial for most tests; the refusal test calls s_entry.dial itself to vary the host
    // and the password.
    static int dial() { return s_entry.dial("demo_month", "month123", "10.67.1.1", 8000); }

    static std::unique_ptr<TempProgramFolder> s_folder;
    static Tmodule_ovpn s_entry;
    static FakeOvpnControl* s_control;
};

std::unique_ptr<TempProgramFolder> OvpnModuleTest::s_folder;
Tmodule_ovpn OvpnModuleTest::s_entry;
FakeOvpnControl* OvpnModuleTest::s_control = nullptr;

TEST_F(OvpnModuleTest, InitSelectsTheAdapterAndReportsWhetherItIsReady)
{
    struct Case {
        int adapter_result;
        int init_result;
    };
    // An adapter result of 0 makes init return 1, and 1 or -1 makes it return 0. Each pass resets
    // the block, so one adapter name and one ksfun11 call are expected per init. The repeated 0 at
    // the end checks that a failed init does not stick.
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-1, 0}, Case{0, 1}, Case{0, 1}}) {
        s_control->reset();
        s_control->adapter_ready_result = c.adapter_result;
        EXPECT_EQ(s_entry.init(), c.init_result) << c.adapter_result;
        EXPECT_EQ(s_control->adapters, std::vector<std::string>{"kestrunvpn"});
        EXPECT_EQ(calls("ksfun11"), 1);
    }
}

TEST_F(OvpnModuleTest, DialHandsTheFilledTemplateAndTheCredentialsToTheClient)
{
    // The template uses CRLF endings and a placeholder with no spaces around it, so both must be
    // handled.
    s_folder->write_file("ovpn.vpn", "client\r\nremote @host @port\r\nremote@host@port\r\n# @host again\r\n");
    behave({"Sun Dec 13 03:20:01 2026 Initialization Sequence Completed"}, false);
    // Given as UTF-8, the user name and the password reach the library as the byte strings checked
    // below, and the double quote in the password passes without escaping.
    ASSERT_EQ(s_entry.dial("张三", "密码\"x", "10.67.1.1", 8000), 0);

    std::lock_guard lock(s_control->mutex);
    EXPECT_EQ(s_control->lines, (std::vector<std::string>{"client", "remote  10.67.1.1    8000  ", "remote 10.67.1.1   8000  ", "#  10.67.1.1   again"}));
    // last_index is the index of the last line, so four lines give 3.
    EXPECT_EQ(s_control->last_index, 3);
    EXPECT_TRUE(s_control->lines_null_terminated);
    EXPECT_EQ(s_control->user, "\xd5\xc5\xc8\xfd");
    EXPECT_EQ(s_control->password, "\xc3\xdc\xc2\xeb\"x");
    EXPECT_EQ(s_control->argument_count, 3);
    EXPECT_EQ(s_control->arguments, kClientArguments);
    EXPECT_TRUE(s_control->same_arguments);
    EXPECT_EQ(s_control->adapters, std::vector<std::string>{"kestrunvpn"});
    // The handler is set for the dial and removed when it returns.
    EXPECT_EQ(s_control->handler_history, (std::vector<bool>{true, false}));
    EXPECT_EQ(s_entry.lastLine(), "Sun Dec 13 03:20:01 2026 Initialization Sequence Completed");
}

// The completion phrase counts wherever it stands and with text after it, but only in exactly this
// letter case. A partial phrase or an empty line fails the dial.
TEST_F(OvpnModuleTest, CompletionLineCountsWhereverItStandsInALine)
{
    struct Case {
        const char* line;
        int result;
    };
    const Case cases[] = {
        {"Initialization Sequence Completed", 0},
        {"2026-12-13 03:20:01 Initialization Sequence Completed", 0},
        {"Initialization Sequence Completed With Errors", 0},
        {"Initialization Sequence", -1},
        {"initialization sequence completed", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // Every client here ends by itself after its line.
        behave({"OpenVPN 2.6 starting", c.line}, true);
        const auto started = Clock::now();
        EXPECT_EQ(dial(), c.result) << c.line;
        // A failing case ends when the client ends, not on a timeout, and the 5-second bound
        // checks that.
        EXPECT_LT(Clock::now() - started, 5s) << c.line;
        EXPECT_EQ(s_entry.lastLine(), c.line);
        s_entry.hangup();
    }
}

// A client that exits before the completion line fails the dial at once. ksfun5 is never called,
// and lastLine keeps the client's final output line.
TEST_F(OvpnModuleTest, ClientEndingWithoutTheLineFailsTheDialAtOnce)
{
    behave({"AUTH: Received control message: AUTH_FAILED", "Exiting due to fatal error"}, true);
    const auto started = Clock::now();
    EXPECT_EQ(dial(), -1);
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(calls("ksfun5"), 0);
    EXPECT_EQ(s_entry.lastLine(), "Exiting due to fatal error");
}

// The ksfun5 count is the measure here: none for a hang-up with no dial, one after a completed
// dial, and no second one when hanging up again.
TEST_F(OvpnModuleTest, HangUpStopsTheClientOnlyWhenTheTunnelIsUp)
{
    s_entry.hangup();
    EXPECT_EQ(calls("ksfun5"), 0);

    behave({"Initialization Sequence Completed"}, false);
    ASSERT_EQ(dial(), 0);
    EXPECT_TRUE(client_running());
    s_entry.hangup();
    EXPECT_EQ(calls("ksfun5"), 1);
    EXPECT_FALSE(client_running());

    s_entry.hangup();
    EXPECT_EQ(calls("ksfun5"), 1);
}

// Once the client has exited by itself, a hang-up neither waits nor calls ksfun5.
TEST_F(OvpnModuleTest, HangUpAfterTheClientEndedByItselfReturnsAtOnce)
{
    behave({"Initialization Sequence Completed", "Inactivity timeout, exiting"}, true);
    ASSERT_EQ(dial(), 0);
    // Waiting until the client has finished exiting keeps that wait out of the timed hang-up.
    EXPECT_TRUE(wait_until([] { return !client_running(); }));
    const auto started = Clock::now();
    s_entry.hangup();
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(calls("ksfun5"), 0);
    // The link is down now: another hang-up has nothing to do.
    s_entry.hangup();
    EXPECT_EQ(calls("ksfun5"), 0);
}

// A second dial while a client still runs ends that client first. That gives one ksfun5 call and
// one ksfun1 call per dial, and overlapping_runs of 0 shows the two clients never ran together.
TEST_F(OvpnModuleTest, DialEndsAClientLeftFromAnEarlierDialFirst)
{
    behave({"Initialization Sequence Completed"}, false);
    ASSERT_EQ(dial(), 0);
    // The link dropped and no hang-up came: the client still runs.
    ASSERT_TRUE(client_running());
    EXPECT_EQ(dial(), 0);
    EXPECT_EQ(calls("ksfun5"), 1);
    EXPECT_EQ(calls("ksfun1"), 2);
    EXPECT_TRUE(client_running());
    std::lock_guard lock(s_control->mutex);
    EXPECT_EQ(s_control->overlapping_runs, 0);
}

// getDialIp writes the library's 32-bit address in dotted form, high byte first, so 0x0A430802
// gives 10.67.8.2. A result of -1 or 1 gives an empty text, so "stale" never survives. getGateway
// likewise passes the gateway through on a zero result and empties it on -1.
TEST_F(OvpnModuleTest, AddressAndGatewayAreWhatTheLibraryAnswers)
{
    struct AddressCase {
        int result;
        uint32_t address;
        const char* expected;
    };
    for (const AddressCase& c : {AddressCase{0, 0x0A430802u, "10.67.8.2"}, AddressCase{0, 0xC0A80001u, "192.168.0.1"},
                                 AddressCase{-1, 0x0A430802u, ""}, AddressCase{1, 0, ""}}) {
        s_control->address_result = c.result;
        s_control->address = c.address;
        std::string address = "stale";
        s_entry.getDialIp(address);
        EXPECT_EQ(address, c.expected) << c.address;
    }
    struct GatewayCase {
        int result;
        std::string gateway;
        std::string expected;
    };
    // The test expects a 49-character gateway to come back whole.
    const std::string longest(49, '9');
    for (const GatewayCase& c : {GatewayCase{0, "10.67.8.1", "10.67.8.1"}, GatewayCase{-1, "10.67.8.1", ""},
                                 GatewayCase{0, "", ""}, GatewayCase{0, longest, longest}}) {
        s_control->gateway_result = c.result;
        s_control->gateway = c.gateway;
        std::string gateway = "stale";
        s_entry.getGateway(gateway);
        EXPECT_EQ(gateway, c.expected) << c.gateway;
    }
}

TEST_F(OvpnModuleTest, TemplateAtTheLimitsIsHandedOverWhole)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += std::string(199, static_cast<char>('a' + i % 26)) + "\n";
    s_folder->write_file("ovpn.vpn", text);
    behave({"Initialization Sequence Completed"}, false);
    ASSERT_EQ(dial(), 0);
    std::lock_guard lock(s_control->mutex);
    EXPECT_EQ(s_control->last_index, 49);
    ASSERT_EQ(s_control->lines.size(), 50u);
    EXPECT_EQ(s_control->lines[49], std::string(199, 'x'));
    EXPECT_TRUE(s_control->lines_null_terminated);
}

// Every refused dial returns -1 in under two seconds without calling ksfun1 or ksfun2. A missing
// template file, after the loop, is refused the same way.
TEST_F(OvpnModuleTest, RefusedDialsNeverStartTheClient)
{
    struct Case {
        const char* name;
        std::string template_text;
        std::string host;
        std::string password = "month123";
    };
    std::string fifty_one_lines;
    for (int i = 0; i < 51; ++i)
        fifty_one_lines += "verb 3\n";
    // The explicit length 28 keeps the NUL and everything after it in the host. The other cases
    // are a host that is not a dotted address, too many or too long lines, an empty template, and
    // a password with no 8-bit form or that is not valid UTF-8.
    const Case cases[] = {
        {"a host name", "remote @host @port\n", "node.example.com"},
        {"a host with a line break", "remote @host @port\n", "10.67.1.1\nscript-security 2"},
        {"a host with a NUL and a line after it", "remote @host @port\n", std::string("10.67.1.1\0\nscript-security 2", 28)},
        {"51 lines", fifty_one_lines, "10.67.1.1"},
        {"a line of 200 characters", std::string(200, 'x') + "\n", "10.67.1.1"},
        {"an empty template", "", "10.67.1.1"},
        {"a password without an 8-bit form", "remote @host @port\n", "10.67.1.1", "\xF0\x9F\x98\x80"},
        {"a password that is not UTF-8", "remote @host @port\n", "10.67.1.1", "\xC3\x28"},
    };
    for (const Case& c : cases) {
        s_control->reset();
        s_folder->write_file("ovpn.vpn", c.template_text);
        behave({"Initialization Sequence Completed"}, false);
        const auto started = Clock::now();
        EXPECT_EQ(s_entry.dial("demo_month", c.password, c.host, 8000), -1) << c.name;
        EXPECT_LT(Clock::now() - started, 2s) << c.name;
        EXPECT_EQ(calls("ksfun1"), 0) << c.name;
        EXPECT_EQ(calls("ksfun2"), 0) << c.name;
    }
    // With the template file gone, the dial must fail before the client starts.
    std::filesystem::remove(s_folder->file("ovpn.vpn"));
    EXPECT_EQ(dial(), -1);
    EXPECT_EQ(calls("ksfun1"), 0);
}

}  // namespace
