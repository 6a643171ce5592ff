// The hang-up reports on the wire: a stand-in validation server on
// 127.0.0.1:80 of the suite's own network namespace answers CheckHangUpLink.
#include "controller_fixture.h"
#include "platform/gbk.h"
#include "service/proto_http.h"
#include "support/canned_http_server.h"

#include <gtest/gtest.h>

namespace {

// The real reportHangUp replaces the fake one, so a report goes out as an HTTP request to the
// canned server; every other service stays fake.
class HangUpReportTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // This is set after the base SetUp, so the report goes to the loopback server on port 80
        // that the fixture runs.
        g_context->loginServer = "127.0.0.1";
        // SetUp fails if the login HTTP object can't be made; TearDown frees it again.
        ASSERT_TRUE(proto_http_new(g_proto_http_obj_login));
        // Assigning to controller destroys the fixture's earlier controller, so the window's
        // pointer is cleared first and set to the new controller afterwards.
        window.controller = nullptr;
        ConnectionServices services = fakeServices();
        services.reportHangUp = ConnectionServices::real().reportHangUp;
        controller = std::make_unique<ConnectionController>(view, routes, window, services);
        window.controller = controller.get();
        chooseFixedMode(DialMode::openvpn);
    }
    void TearDown() override
    {
        proto_http_free(g_proto_http_obj_login);
        ControllerTest::TearDown();
    }
    // The form of the one request the server received.
    std::string sentForm()
    {
        const auto requests = server.requests();
        // Checking the count here makes both a missing report and a doubled report fail; with
        // none, the empty form makes the later find checks fail instead of indexing past the end.
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? "" : inflated(requests[0].body);
    }

    CannedHttpServer server{80, "127.0.0.1"};
};

TEST_F(HangUpReportTest, ALostLinkSendsVersionTwoAndShowsTheUserMessage)
{
    // The reply is GBK-encoded JSON compressed with zlib. The user message must come out as the
    // same UTF-8 text and be the only status shown.
    server.set_reply(zlib_bytes(*platform::utf8_to_gbk("{\"err\":1,\"usermsg\":\"您的账号已在别处登录\"}")));
    controller->reportLinkLost();

    const std::string form = sentForm();
    EXPECT_NE(form.find("CheckHangUpLink"), std::string::npos) << form;
    // A lost link sends clientversion=2, while a hang-up sends clientversion=1.
    EXPECT_NE(form.find("&linktype=3&clientversion=2&hanguptype=0"), std::string::npos) << form;
    // The ampersands on both sides make this match a whole field rather than part of a longer
    // address.
    EXPECT_NE(form.find("&serverip=192.0.2.10&"), std::string::npos) << form;
    EXPECT_EQ(statuses(), std::vector<std::string>{"您的账号已在别处登录"});
}

TEST_F(HangUpReportTest, AHangUpSendsVersionOneAndShowsNothing)
{
    server.set_reply(zlib_bytes(*platform::utf8_to_gbk("{\"err\":1,\"usermsg\":\"再见\"}")));
    controller->hangUpAndReport();

    EXPECT_NE(sentForm().find("&linktype=3&clientversion=1&hanguptype=0"), std::string::npos);
    // Hanging up also drives the dial script's OpenVPN hang-up exactly once.
    EXPECT_EQ(dialScript.ovpnHangups, 1);
    EXPECT_TRUE(statuses().empty());
}

TEST_F(HangUpReportTest, WhatALostLinkShowsByTheReply)
{
    struct ReplyCase {
        const char* name;
        std::string body;
        std::vector<std::string> statuses;
    };
    // A JSON reply without usermsg still shows one status, the empty text. A reply that isn't JSON
    // shows nothing.
    const ReplyCase cases[] = {
        {"a reply without a user message", "{\"err\":0}", {""}},
        {"no JSON", "not json", {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_reply(zlib_bytes(c.body));
        // The statuses are cleared for each case, so texts from an earlier case can't count toward
        // this one.
        view.statuses.clear();
        controller->reportLinkLost();
        EXPECT_EQ(statuses(), c.statuses);
    }
}

TEST_F(HangUpReportTest, NoServiceObjectNoReport)
{
    // With the HTTP object gone, no request reaches the server and no status appears.
    proto_http_free(g_proto_http_obj_login);
    controller->reportLinkLost();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(statuses().empty());
}

}  // namespace
