/*
 * Tests the service request path piece by piece: building form bodies, masking passwords for the
 * log, the zlib helpers and reading JSON replies with ServiceReply. The RequestObjectTest fixture
 * sets up the global context before creating a Tproto_http object and frees both in reverse order.
 * Its tests drive http_post against a CannedHttpServer on loopback, checking the compressed
 * request, the inflated reply, the log and the time-outs. The last tests cover how the machine
 * identifier is chosen and the shape of the machine facts.
 */
#include "service/form_text.h"
#include "service/login_requests.h"
#include "service/proto_http.h"
#include "service/service_reply.h"
#include "service/zlib_stream.h"

#include "core/kzr_global_context.h"
#include "support/canned_http_server.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

TEST(FormText, EscapesOnlyWhatWouldBreakTheFormAndKeepsGbkAndSpaces)
{
    // Only &, =, %, + and the tab are percent-escaped; spaces and GBK bytes pass through raw.
    const auto form = form_text("Login", {{"usr", "张三 01"}, {"pwd", "a&b=c%d+e\tf"}, {"lanIp", "192.168.1.5"}});
    ASSERT_TRUE(form);
    // 张 and 三 in GBK are D5 C5 and C8 FD.
    EXPECT_EQ(*form, "act=Login&usr=\xD5\xC5\xC8\xFD 01&pwd=a%26b%3Dc%25d%2Be%09f&lanIp=192.168.1.5");
    // With no fields the result is the act pair alone. A text with no GBK form makes the whole
    // result empty.
    EXPECT_EQ(form_text("LocalIp", {}), "act=LocalIp");
    EXPECT_FALSE(form_text("Login", {{"usr", "\xF0\x9F\x98\x80"}}));  // no GBK form
}

TEST(FormText, AWebAddressQueryIsEncodedAsAnHtmlForm)
{
    // Unlike form_text, the query form percent-escapes the GBK bytes as well and turns the space
    // into a plus.
    EXPECT_EQ(query_text({{"userid", "张三 01"}, {"type", "a&b"}}), "userid=%D5%C5%C8%FD+01&type=a%26b");
}

TEST(FormText, TheUploadDocumentGoesUnescaped)
{
    EXPECT_EQ(raw_form_text("UploadGame", "data", R"([{"ip":"1.2.3.4","gameid":7}])"),
              R"(act=UploadGame&data=[{"ip":"1.2.3.4","gameid":7}])");
}

TEST(FormText, MasksPasswordFieldsForTheLog)
{
    // The values of pwd, pw and userpws become ***. A longer name such as pwdx keeps its value,
    // and a bare pwd with no '=' has nothing to mask.
    const struct {
        const char* form;
        const char* masked;
    } cases[] = {
        {"act=Login&usr=bob&pwd=s3cret&ver=1", "act=Login&usr=bob&pwd=***&ver=1"},
        {"act=VPNLogin&usr=bob&pw=x&vpnServerIp=1.2.3.4", "act=VPNLogin&usr=bob&pw=***&vpnServerIp=1.2.3.4"},
        {"userid=bob&userpws=x", "userid=bob&userpws=***"},
        {"act=LocalIp", "act=LocalIp"},
        {"pwdx=kept&pwd", "pwdx=kept&pwd"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masked_form(c.form), c.masked) << c.form;
}

TEST(ZlibStream, RoundTripsAndRefusesWhatIsNotZlib)
{
    LogCapture log;
    const std::string text = "act=UploadGame&data=[]" + std::string(10000, 'x');
    std::string compressed;
    CompressionStream(text, compressed);
    EXPECT_LT(compressed.size(), text.size());
    EXPECT_EQ(inflated(compressed), text);

    std::string back = "kept";
    // UnCompressionStream appends to its target rather than replacing it.
    UnCompressionStream(compressed, back);
    EXPECT_EQ(back, "kept" + text);  // appended to the target

    std::string empty;
    CompressionStream("", empty);
    UnCompressionStream("", empty);
    EXPECT_EQ(empty, "");

    // Text that is not zlib, and a stream cut in half, both leave the target empty. The log count
    // of exactly two shows that the empty input above logged nothing under that label.
    std::string plain;
    UnCompressionStream("{\"err\":1}", plain);
    EXPECT_EQ(plain, "");
    std::string cut;
    UnCompressionStream(compressed.substr(0, compressed.size() / 2), cut);
    EXPECT_EQ(cut, "");
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogLine& line) { return line.first == "kzr_common_main(UnCompressionStream)"; }),
              2);
}

TEST(ServiceReply, MissingKeysReadAsZeroOrEmpty)
{
    const auto reply = ServiceReply::parse("{\"err\":1,\"msg\":\"\xC4\xE3\xBA\xC3\",\"n\":\"42\",\"b\":true,\"x\":\"4z\"}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->err(), 1);
    EXPECT_EQ(reply->text("msg"), "你好");
    // integer reads a numeric string as its number and true as 1, but reads a string with trailing
    // letters, or a missing key, as 0.
    EXPECT_EQ(reply->integer("n"), 42);
    EXPECT_EQ(reply->integer("b"), 1);
    EXPECT_EQ(reply->integer("x"), 0);
    EXPECT_EQ(reply->integer("missing"), 0);
    EXPECT_EQ(reply->text("missing"), "");
    EXPECT_EQ(reply->text("n"), "42");

    for (const char* bad : {"", "plain text", "[1,2]", "{\"err\":", "\xFF\xFF"})
        EXPECT_FALSE(ServiceReply::parse(bad)) << bad;
}

class RequestObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        ASSERT_TRUE(proto_http_new(object));
    }
    void TearDown() override
    {
        proto_http_free(object);
        kzr_global_context_free();
    }

    Tproto_http* object = nullptr;
};

TEST_F(RequestObjectTest, ACloneHasItsOwnClientAndTheSourcesHost)
{
    object->host = "10.0.0.9";
    Tproto_http* clone = proto_http_clone(object);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->http.get(), object->http.get());
    EXPECT_EQ(clone->host, "10.0.0.9");
    proto_http_free(clone);
    // proto_http_free takes the pointer by reference and sets it to null.
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(proto_http_clone(nullptr), nullptr);
}

TEST_F(RequestObjectTest, WithoutAHostRequestsGoToTheSessionsServer)
{
    g_context->loginServer = "10.1.1.1";
    // Without a host of its own, the object posts to the session's login server; once host is set,
    // it takes precedence.
    EXPECT_EQ(service_url(*object, "kzr_validate/server"), "http://10.1.1.1/kzr_validate/server");
    object->host = "10.2.2.2";
    EXPECT_EQ(service_url(*object, "game_data/server"), "http://10.2.2.2/game_data/server");
}

TEST_F(RequestObjectTest, PostsTheCompressedFormAndInflatesTheReply)
{
    LogCapture log;
    CannedHttpServer server;
    server.set_reply(zlib_bytes("{\"err\":1,\"usermsg\":\"ok\"}"));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/kzr_validate/server";
    const std::string form = *form_text("CheckHangUpLink", {{"usr", "bob"}, {"pwd", "p&w=d"}});

    std::string reply;
    std::string error;
    ASSERT_TRUE(http_post(*object->http, url, form, reply, error)) << error;
    EXPECT_EQ(reply, "{\"err\":1,\"usermsg\":\"ok\"}");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("POST /kzr_validate/server HTTP/1.1"));
    // The body inflates to exactly the form, with no terminating zero byte added.
    EXPECT_EQ(inflated(requests[0].body), form);  // no terminating zero on this carrier

    // The log has the exchange, never the password.
    for (const auto& [label, message] : log.lines())
        EXPECT_EQ(message.find("p%26w%3Dd"), std::string::npos) << message;
    // The escaped password appears in no log message, while the log holds the URL and then the
    // request with the password masked.
    EXPECT_TRUE(contains_in_order(log.lines(), {{"common.http_post", "url: " + url}, {"common.http_post", "request: act=CheckHangUpLink&usr=bob&pwd=***"}}));
}

TEST_F(RequestObjectTest, FailsOnHttpErrorsAndUnreachableHosts)
{
    CannedHttpServer server;
    server.set_reply("not found", 404);
    std::string reply;
    std::string error;
    EXPECT_FALSE(http_post(*object->http, "http://127.0.0.1:" + std::to_string(server.port()) + "/x", "act=LocalIp", reply,
                           error));
    EXPECT_FALSE(error.empty());

    // The server is created and destroyed inside the lambda, so its port is released and nothing
    // listens there when the post tries it.
    const int closed_port = [] {
        CannedHttpServer gone;
        return gone.port();
    }();
    EXPECT_FALSE(http_post(*object->http, "http://127.0.0.1:" + std::to_string(closed_port) + "/x", "act=LocalIp", reply,
                           error));
}

TEST_F(RequestObjectTest, AReplyThatIsNotZlibLeavesAnEmptyReply)
{
    CannedHttpServer server;
    server.set_reply("{\"err\":1}");
    std::string reply = "stale";
    std::string error;
    ASSERT_TRUE(http_post(*object->http, "http://127.0.0.1:" + std::to_string(server.port()) + "/x", "act=LocalIp", reply,
                          error));
    // The post still succeeds, but a reply that cannot be inflated replaces the stale text with an
    // empty one, which ServiceReply then refuses.
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(ServiceReply::parse(reply));
}

TEST_F(RequestObjectTest, EveryPostRunsWithTheFixedTimeOuts)
{
    CannedHttpServer server;
    server.set_mode(CannedHttpServer::Mode::silent);
    // Whatever the object was given before, a post waits ten seconds for a reply, not forever and not less.
    set_timeouts(*object->http, 60000, 60000);
    std::string reply;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http_post(*object->http, "http://127.0.0.1:" + std::to_string(server.port()) + "/x", "act=LocalIp", reply,
                           error));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Between 9 and 30 seconds brackets the ten-second wait with room for a slow machine. A single
    // connection shows the post did not connect again.
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace

namespace {

TEST(MachineIdentifier, TheDiskSerialComesFirstAndABlankOneFallsBackToTheHardwareAddress)
{
    const struct {
        const char* serial;
        const char* hardware;
        const char* identifier;
    } cases[] = {
        {"  WD-WCC4N1234567  ", "52-54-00-12-34-56", "WD-WCC4N1234567"},
        {"                    ", "52-54-00-12-34-56", "52-54-00-12-34-56"},
        {"", "", ""},
    };
    // The serial is trimmed of spaces, and one that is only spaces counts as blank. With both
    // texts empty, the identifier is empty.
    for (const auto& c : cases)
        EXPECT_EQ(machine_identifier_from(c.serial, c.hardware), c.identifier) << "[" << c.serial << "]";
}

TEST(MachineFacts, AreReadableOnThisMachine)
{
    // Whatever the machine has: a hardware address is six upper-case pairs, the LAN address a dotted text or a space.
    const std::string hardware = get_mac_text();
    if (!hardware.empty()) {
        EXPECT_TRUE(std::regex_match(hardware, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << hardware;
    }
    const std::string lan = get_lan_ip();
    EXPECT_TRUE(lan == " " || std::regex_match(lan, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << lan;
}

}  // namespace
