// The main window's first show against the reference service: the real login
// window logs in by itself, then the window shows the account and the
// service's title message in the login pop-up.
#include "ui/ui_main.h"

#include "core/kzr_global_context.h"
#include "core/settings_files.h"
#include "support/recorded_boxes.h"
#include "support/service_session.h"
#include "ui/login_popup.h"
#include "ui/ui_login.h"

#include <QJsonArray>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Every route call is a no-op, so a login run by the test leaves the machine's routing table
// untouched.
class NoRoutes : public ConnectionRoutes {
public:
    void addServerRoute(const std::string&) override {}
    void addOpenvpnRoutes() override {}
    void addTunnelRoutes(const std::string&) override {}
    void addLearnedRoute(const std::string&, const std::string&) override {}
    void removeConnectionRoutes() override {}
};

class MainWindowLogin : public ServiceSessionTest {
protected:
    // The service is started once for the whole suite with one account and one title message. The
    // popup title, link and text expected below come from that message.
    static void SetUpTestSuite()
    {
        const QJsonObject welcome{{"id", 1}, {"title", "欢迎使用"}, {"url", "http://127.0.0.1/"}, {"msg", "华南节点已扩容"}};
        start_service(QJsonObject{{"siteName", "Quillon"},
                                  {"accounts", QJsonArray{service_account("alice", "secret1", 400, 30)}},
                                  {"serverTypes", QJsonArray{}},
                                  {"titleMessages", QJsonArray{welcome}},
                                  {"servers", QJsonObject{{"net", QJsonArray{}}, {"game", QJsonArray{}}}}});
    }

    void SetUp() override
    {
        ServiceSessionTest::SetUp();
        folder.copy_from_build("image");
        for (const char* picture : {"background.bmp", "xck01.bmp", "xck02.bmp", "icon.bmp"})
            folder.copy_from_build(picture);
        folder.write_file("loginurl.ini", "[SERVERS]\nserver1=127.0.0.1\n");
        // A remembered account that logs in by itself.
        g_context->account = "alice";
        g_context->password = "secret1";
        g_context->remember = true;
        g_context->autologin = true;
        // The remembered account is saved with remember and autologin set, which makes the login
        // window log in by itself.
        ASSERT_TRUE(save_user_ini("alice"));
        folder.write_file("login.ini", "[userlist]\nalice=alice\n[lastuser]\nuser=alice\n");
        // The credentials are cleared after saving, so the login can only succeed by reading them
        // back from user.ini.
        g_context->account.clear();
        g_context->password.clear();
    }

    RecordedBoxes boxes;
    NoRoutes routes;
};

TEST_F(MainWindowLogin, AfterTheLoginTheWindowShowsTheAccountAndTheWelcome)
{
    Tfui_login login;
    bool refused = false;
    MainWindowParts parts;
    // Only the login window is supplied; any other window id returns null.
    parts.windows = [&](AppWindow id) -> QWidget* { return id == AppWindow::login ? &login : nullptr; };
    parts.routes = &routes;
    parts.end_program = [] {};
    // Refusal sets a flag instead of ending the program, so the wait below can stop early and
    // report it.
    parts.end_after_login_refused = [&] { refused = true; };
    Tfui_main window(std::move(parts));
    window.show();
    // Waits until the first show finishes or the login is refused, with 30 as the limit. Any
    // message boxes shown are attached to a failure.
    ASSERT_TRUE(pump_until([&] { return window.first_show_done() || refused; }, 30))
        << boxes.shown.join(",").toStdString();
    // A refusal also ends the wait, so this tells a refused login apart from a finished show.
    ASSERT_FALSE(refused) << boxes.shown.join(",").toStdString();

    EXPECT_EQ(window.label(QStringLiteral("lblAccount"))->text(), QStringLiteral("alice"));
    EXPECT_EQ(window.label(QStringLiteral("lbluserType"))->text(), QStringLiteral("网吧用户"));
    EXPECT_FALSE(window.label(QStringLiteral("lblendtime"))->text().isEmpty());
    EXPECT_EQ(g_context->titleIsopen, 1);
    ASSERT_TRUE(window.popup()->isVisible());
    EXPECT_EQ(window.popup()->title(), QStringLiteral("欢迎使用"));
    EXPECT_EQ(window.popup()->link(), QStringLiteral("http://127.0.0.1/"));
    // The text combines the account and user-type line with the service's "msg" field, followed by
    // a fixed closing line.
    EXPECT_EQ(window.popup()->text(),
              QStringLiteral("用户名：alice   用户类型：网吧用户\n\n\n华南节点已扩容\n点击查看详情。"));
    // No message box: nothing went wrong on the way.
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(",").toStdString();
}

}  // namespace
