// Validation-server discovery and the login and session requests against the
// reference service on 127.0.0.1:80. Other loopback addresses (127.0.0.2 and
// on) have nothing listening, so an unreachable server fails at once.
//
//   suite process (own network namespace)
//     127.0.0.1:80   validation-service (reference configuration below)
//     127.0.0.2-9    closed: "unreachable" validation servers
#include "service/login_requests.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "service/proto_http.h"
#include "service/server_hosts.h"
#include "support/canned_http_server.h"
#include "support/log_capture.h"
#include "support/service_session.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>

namespace {

// Builds the configuration shared by every test in the suite: three accounts, one "dx" server
// type, one title message, and one node under "net" with no "game" nodes.
QJsonObject reference_config()
{
    // The first account's password holds '&' and '=', so any form that carries it has to
    // percent-encode it; the tests below expect it accepted with userType 1 and 30 days, and the
    // second account with userType 0.
    QJsonArray accounts{service_account("alice", "pa&ss=1", 1, 30), service_account("trial", "trial1", 0, 7)};
    QJsonObject expired = service_account("expired", "old1", 1, 0);
    // The expired account loses its "days" field and gets an explicit "expires" value instead; the
    // VPN login test expects the service to refuse it.
    expired.remove("days");
    expired["expires"] = "2024-06-30";
    accounts.append(expired);
    const QJsonObject node{{"id", 1}, {"serverName", "上海电信1"}, {"area", 1}, {"payId", 1}, {"product", 1}, {"charge", false}, {"userbw", "0,1"}, {"maxOnline", 300}, {"paramValue1", 1.0}, {"paramValue2", 0}, {"serverType", "dx"}, {"serverip", QJsonArray{QJsonObject{{"ip", "10.61.2.11"}, {"net", 2}, {"IPv6", 0}}}}};
    return QJsonObject{
        {"siteName", "Quillon"},
        {"accounts", accounts},
        {"serverTypes", QJsonArray{QJsonObject{{"id", "dx"}, {"name", "电信专区"}, {"pid", ""}, {"level", 1}}}},
        {"titleMessages", QJsonArray{QJsonObject{{"id", 1}, {"title", "欢迎"}, {"url", "http://127.0.0.1/"}, {"msg", "你好"}}}},
        {"servers", QJsonObject{{"net", QJsonArray{node}}, {"game", QJsonArray{}}}},
    };
}

// One service is started for the whole suite; each test rewrites the host file and calls the login
// functions directly.
class LoginRequestsTest : public ServiceSessionTest {
protected:
    // Runs once before the first test, so all tests share the same accounts and must not depend on
    // running in a given order.
    static void SetUpTestSuite() { start_service(reference_config()); }

    // Replaces the whole host file; an empty string still leaves a [SERVERS] section, just with no
    // entries.
    void hosts(const std::string& lines) const { folder.write_file(kLoginUrlFile, "[SERVERS]\n" + lines); }

    // Fixes the version text and LAN address so the form checks below can match them; returns the
    // result code and leaves in host the last server tried.
    int login(const std::string& account, const std::string& password, std::string& host, LoginReplyRecord& reply)
    {
        return service_login(kLoginUrlFile, account, password, reply, host, "version.dll", "192.168.1.5");
    }
};

TEST_F(LoginRequestsTest, TheHostFileIsReadInFileOrderWithOnlyTheFirstEntrysDuplicateRemoved)
{
    const struct {
        const char* lines;
        std::vector<std::string> addresses;
    } cases[] = {
        {"server3=127.0.0.3\nserver1=127.0.0.1\n", {"127.0.0.3", "127.0.0.1"}},
        {"server1=127.0.0.1\nserver2=127.0.0.2\nserver3=127.0.0.1\nserver4=127.0.0.1\n",
         {"127.0.0.1", "127.0.0.2", "127.0.0.1"}},
        {"server1=127.0.0.1\nserver2=127.0.0.2\nserver3=127.0.0.2\nserver4=127.0.0.4\n",
         {"127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.4"}},
        {"SERVER1=127.0.0.1\nextra=no.such.host.invalid\n", {"127.0.0.1", ""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        hosts(c.lines);
        std::vector<std::string> list;
        // 1 is expected even for the empty section, so the return value is not a count of entries.
        EXPECT_EQ(load_server_hosts(kLoginUrlFile, list), 1);
        EXPECT_EQ(list, c.addresses);
    }
}

TEST_F(LoginRequestsTest, AMissingHostFileIsWrittenWithTheDefaultsAndAMissingResolverGivesTheFallback)
{
    // With the resolver library unloaded, every name lookup takes the fallback path.
    dns_to_ip_library().unload();
    std::vector<std::string> list;
    // No host file is written in this test, so this call creates one with four default entries
    // before reading it back.
    load_server_hosts(kLoginUrlFile, list);
    EXPECT_EQ(folder.read_file(kLoginUrlFile), "[SERVERS]\nserver1=10.60.0.11\nserver2=10.60.0.12\n"
                                               "server3=10.60.0.13\nserver4=10.60.0.14\n");
    // Without a resolver every entry is the fallback, and only the first duplicate goes.
    EXPECT_EQ(list, (std::vector<std::string>{kFallbackValidationAddress, kFallbackValidationAddress, kFallbackValidationAddress}));
}

TEST_F(LoginRequestsTest, LoginResultsAndTheServerThatAnswered)
{
    const struct {
        const char* hosts;
        const char* account;
        const char* password;
        int result;
        const char* last_host;
    } cases[] = {
        {"server1=127.0.0.2\nserver2=127.0.0.1\nserver3=127.0.0.3\n", "alice", "pa&ss=1", kLoginAccepted, "127.0.0.1"},
        {"server1=127.0.0.1\nserver2=127.0.0.2\n", "alice", "wrong", kLoginRefused, "127.0.0.1"},
        {"server1=127.0.0.2\nserver2=127.0.0.3\nserver3=127.0.0.4\nserver4=127.0.0.5\n", "alice", "pa&ss=1",
         kLoginUnreachable, "127.0.0.5"},
        {"", "alice", "pa&ss=1", kLoginRefused, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hosts);
        hosts(c.hosts);
        // The preset value lets the empty-list case show that host is not written when no server
        // is tried.
        std::string host = "untouched";
        LoginReplyRecord reply;
        EXPECT_EQ(login(c.account, c.password, host, reply), c.result);
        EXPECT_EQ(host, c.last_host);
    }
}

TEST_F(LoginRequestsTest, AnAcceptedReplyLandsInTheContext)
{
    hosts("server1=127.0.0.1\n");
    std::string host;
    LoginReplyRecord reply;
    ASSERT_EQ(login("alice", "pa&ss=1", host, reply), kLoginAccepted);
    // copy_login_reply moves the accepted reply into the global context, where the fields set for
    // each account in reference_config are checked.
    copy_login_reply(reply.reply);
    EXPECT_EQ(g_context->userType, 1);
    EXPECT_EQ(g_context->haveTime, 30);
    EXPECT_FALSE(g_context->expired);
    EXPECT_FALSE(g_context->userTypeName.empty());
    EXPECT_FALSE(g_context->endDate.empty());

    ASSERT_EQ(login("trial", "trial1", host, reply), kLoginAccepted);
    copy_login_reply(reply.reply);
    EXPECT_EQ(g_context->userType, 0);
    EXPECT_NE(g_context->bindUnvalide, 0);  // the trial still runs
}

TEST_F(LoginRequestsTest, AnErrOfTwoIsARefusalNotANetworkFailure)
{
    CannedHttpServer odd(80, "127.0.0.2");
    // Replies are zlib-compressed JSON, and inflated() reverses this for the request bodies.
    odd.set_reply(zlib_bytes("{\"err\":2,\"msg\":\"busy\"}"));
    hosts("server1=127.0.0.2\nserver2=127.0.0.1\n");
    std::string host;
    LoginReplyRecord reply;
    EXPECT_EQ(login("alice", "pa&ss=1", host, reply), kLoginRefused);
    EXPECT_EQ(host, "127.0.0.2");
    // Exactly one request at the canned server also shows that the login made no retry.
    ASSERT_EQ(odd.requests().size(), 1u);
    // The form as sent: values encoded, the version text lower-cased, the terminating zero included.
    const std::string sent = inflated(odd.requests()[0].body);
    // '&' is sent as %26 and '=' as %3D, so "pa&ss=1" becomes pa%26ss%3D1; the diskBind value is
    // not fixed, so only the prefix up to it is matched.
    EXPECT_TRUE(sent.starts_with("act=Login&usr=alice&pwd=pa%26ss%3D1&ver=version.dll&diskBind=")) << sent;
    // The '\0' is appended as a char because a string literal would stop at it.
    EXPECT_TRUE(sent.ends_with(std::string("&lanIp=192.168.1.5") + '\0')) << sent;
}

TEST_F(LoginRequestsTest, TheClientsAddressComesFromTheFirstServerThatAnswers)
{
    hosts("server1=127.0.0.2\nserver2=127.0.0.1\n");
    std::string host;
    std::string address;
    ASSERT_TRUE(find_local_ip(kLoginUrlFile, host, address));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(address, "127.0.0.1");

    // With every server closed, the call returns false, host names the last server tried, and
    // address stays as cleared.
    hosts("server1=127.0.0.2\nserver2=127.0.0.3\n");
    address.clear();
    EXPECT_FALSE(find_local_ip(kLoginUrlFile, host, address));
    EXPECT_EQ(host, "127.0.0.3");
    EXPECT_EQ(address, "");
}

TEST_F(LoginRequestsTest, TheVpnLoginGivesTheServicesAnswerAndKeepsTheDefaultWhenUnanswered)
{
    // service_vpn_login takes its inputs from the global context, not from parameters, so the test
    // sets them there; loginServer picks the server that gets the request.
    Tglobal_context& c = *g_context;
    c.loginServer = "127.0.0.1";
    c.servip = "10.61.2.11";
    c.versionName = "Quillon v5.62";
    c.lanIp = "192.168.1.5";

    c.account = "alice";
    c.password = "pa&ss=1";
    // The message is preset each time so the test can tell whether the call overwrote it.
    std::string message = "重新选择服务器！";
    EXPECT_TRUE(service_vpn_login(message));

    c.account = "expired";
    c.password = "old1";
    message = "重新选择服务器！";
    // The expired account is refused, and the service's own text replaces the preset message.
    EXPECT_FALSE(service_vpn_login(message));
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message, "重新选择服务器！");

    CannedHttpServer bare(80, "127.0.0.2");
    bare.set_reply(zlib_bytes("{\"err\":0}"));
    c.loginServer = "127.0.0.2";
    message = "重新选择服务器！";
    EXPECT_FALSE(service_vpn_login(message));
    EXPECT_EQ(message, "");  // a reply without "msg" gives an empty message
    const std::string sent = inflated(bare.requests().at(0).body);
    // clientVersion is sent as is, space included; vpnType and clientType are 1, game is empty,
    // and lanIp comes from the context.
    EXPECT_NE(sent.find("&vpnType=1&clientVersion=Quillon v5.62&clientType=1&"), std::string::npos) << sent;
    EXPECT_NE(sent.find("&game=&lanIp=192.168.1.5"), std::string::npos) << sent;

    c.loginServer = "127.0.0.3";
    message = "重新选择服务器！";
    EXPECT_FALSE(service_vpn_login(message));
    EXPECT_EQ(message, "重新选择服务器！");
}

// The namespace starts with loopback only; two veth adapters give it a
// local network, whose last address is the one reported.
TEST_F(LoginRequestsTest, TheLanAddressIsTheLastAdapterAddressAndNeverLoopback)
{
    // With only loopback in the namespace, the result is a single space, not an empty string.
    EXPECT_EQ(get_lan_ip(), " ");
    const char* const commands[] = {
        "ip link add lan0 type veth peer name lan0p",
        "ip addr add 192.168.7.9/24 dev lan0",
        "ip link set lan0 up",
        "ip link add lan1 type veth peer name lan1p",
        "ip addr add 10.20.0.4/16 dev lan1",
        "ip link set lan1 up",
    };
    for (const char* command : commands)
        ASSERT_EQ(std::system(command), 0) << command;
    EXPECT_EQ(get_lan_ip(), "10.20.0.4");
    // Deleting one end of a veth pair also removes its peer, so these two deletes remove all four
    // links; their result is not checked.
    std::system("ip link del lan0; ip link del lan1");
}

TEST_F(LoginRequestsTest, HangUpReportsReachTheSessionsServer)
{
    // Captures log output so the end of the test can scan every logged line.
    LogCapture log;
    g_context->loginServer = "127.0.0.1";
    Tproto_http* object = nullptr;
    // proto_http_new allocates into the pointer, and proto_http_free must release it after both
    // calls.
    proto_http_new(object);
    EXPECT_TRUE(check_hangup_link(*object, "alice", "pa&ss=1", 0, 1, 1, "10.61.2.11"));
    std::string user_message;
    // The message variant fills user_message from the service's answer; only non-emptiness is
    // checked.
    check_hangup_link_msg(*object, "alice", "pa&ss=1", user_message, 0, 2, 3, "10.61.2.11");
    EXPECT_FALSE(user_message.empty());
    proto_http_free(object);
    // "pa%26ss" is how the password looks once form-encoded, so finding it would mean a request
    // body reached the log.
    for (const auto& [label, message] : log.lines())
        EXPECT_EQ(message.find("pa%26ss"), std::string::npos) << message;
}

}  // namespace
