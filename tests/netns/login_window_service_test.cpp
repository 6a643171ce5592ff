// The login window offscreen against the reference service on 127.0.0.1:80.
#include "ui/ui_login.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "core/settings_files.h"
#include "platform/ini_file.h"
#include "support/canned_http_server.h"
#include "support/recorded_boxes.h"
#include "support/service_session.h"
#include "ui/picture_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// The service has one account and empty server lists. Each test builds its own window, and
// RecordedBoxes records message boxes as "title|text" strings.
class LoginWindowTest : public ServiceSessionTest {
protected:
    static void SetUpTestSuite()
    {
        start_service(QJsonObject{{"siteName", "Quillon"},
                                  {"accounts", QJsonArray{service_account("alice", "secret1", 1, 30)}},
                                  {"serverTypes", QJsonArray{}},
                                  {"titleMessages", QJsonArray{}},
                                  {"servers", QJsonObject{{"net", QJsonArray{}}, {"game", QJsonArray{}}}}});
    }

    void SetUp() override
    {
        // The base setup runs first; then the window's images are copied and the host file is made
        // to name only the reference service.
        ServiceSessionTest::SetUp();
        folder.copy_from_build("image");
        folder.write_file("loginurl.ini", "[SERVERS]\nserver1=127.0.0.1\n");
    }

    // The service log spans the whole suite, so tests compare this count before and after instead
    // of against zero.
    static size_t logins_seen() { return count(service->log(), "Login"); }
    static size_t count(const std::string& text, const std::string& word)
    {
        size_t found = 0;
        // Each search restarts one character past the previous hit, so count("LoginLogin",
        // "Login") is 2.
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++found;
        return found;
    }

    // Sets the fields directly, without key events, so no Enter handling fires.
    static void type(Tfui_login& window, const QString& account, const QString& password)
    {
        window.accounts()->setEditText(account);
        window.password()->setText(password);
    }

    RecordedBoxes boxes;
};

TEST_F(LoginWindowTest, EmptyFieldsGiveTheMessageAndSendNothing)
{
    Tfui_login window;
    window.show();
    const size_t before = logins_seen();
    // An empty account and an empty password must each give the prompt without disabling the
    // button.
    for (const auto& [account, password] : {std::pair{"", "secret1"}, std::pair{"alice", ""}}) {
        type(window, account, password);
        window.btnLoginClick();
    }
    EXPECT_EQ(boxes.shown, QStringList({"提示|账号密码不能为空！", "提示|账号密码不能为空！"}));
    EXPECT_TRUE(window.login_button()->isEnabled());
    // Processing events first gives any queued request the chance to reach the service before the
    // log is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(logins_seen(), before);
}

TEST_F(LoginWindowTest, ARefusalEnablesTheButtonAgain)
{
    Tfui_login window;
    window.show();
    type(window, "alice", "wrong");
    window.btnLoginClick();
    // The button is disabled as soon as the request starts and is enabled again only when the
    // refusal arrives.
    EXPECT_FALSE(window.login_button()->isEnabled());
    ASSERT_TRUE(pump_until([&] { return window.login_button()->isEnabled(); }));
    EXPECT_EQ(boxes.shown, QStringList({"提示|账号密码错误！"}));
    EXPECT_EQ(window.result(), 0);
    // Even on a refusal, loginServer records the server that answered.
    EXPECT_EQ(g_context->loginServer, "127.0.0.1");
}

TEST_F(LoginWindowTest, AnAcceptanceClosesWithOneAndRemembersTheAccount)
{
    // bob is already listed, so alice's entry must come after it; the spaces around the typed
    // account test trimming.
    folder.write_file("login.ini", "[userlist]\nbob=bob\n[lastuser]\nuser=bob\n");
    Tfui_login window;
    window.show();
    type(window, " alice ", "secret1");
    window.remember_box()->setChecked(true);
    window.btnLoginClick();
    ASSERT_TRUE(pump_until([&] { return window.result() == 1; })) << boxes.shown.join(",").toStdString();
    // An acceptance shows no message box at all.
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(g_context->account, "alice");
    EXPECT_EQ(g_context->userType, 1);
    EXPECT_EQ(g_context->haveTime, 30);

    // login.ini keeps the value as typed under the trimmed key, so logging in as
    // " alice " again finds the same entry; the account's files use the trimmed name.
    const platform::IniFile list(folder.file("login.ini"));
    EXPECT_EQ(list.key_names("userlist"), (std::vector<std::string>{"bob", "alice"}));
    EXPECT_EQ(list.read_string("lastuser", "user", ""), "alice");
    EXPECT_NE(folder.read_file("login.ini").find("\nalice= alice \n"), std::string::npos) << folder.read_file("login.ini");
    const platform::IniFile user(folder.file("user/alice/user.ini"));
    EXPECT_EQ(user.read_string("alice", "login.account", ""), "alice");
    EXPECT_TRUE(user.read_bool("alice", "login.remember", false));
    // Remember is on, yet the password text must not appear in the user file.
    EXPECT_EQ(folder.read_file("user/alice/user.ini").find("secret1"), std::string::npos);
}

TEST_F(LoginWindowTest, AutoLoginUsesTheRememberedPassword)
{
    // Saves alice's file with remember and autologin on, then clears the password in memory, so
    // the window has to read it back from the file.
    g_context->password = "secret1";
    g_context->remember = true;
    g_context->autologin = true;
    g_context->account = "alice";
    ASSERT_TRUE(save_user_ini("alice"));
    folder.write_file("login.ini", "[userlist]\nalice=alice\n[lastuser]\nuser=alice\n");
    g_context->password.clear();

    Tfui_login window;
    // The constructor already fills the password field, before show() starts the automatic login.
    EXPECT_EQ(window.password()->text(), QStringLiteral("secret1"));
    EXPECT_EQ(window.password()->echoMode(), QLineEdit::Password);
    window.show();  // logs in by itself
    ASSERT_TRUE(pump_until([&] { return window.result() == 1; })) << boxes.shown.join(",").toStdString();
}

TEST_F(LoginWindowTest, AutoLoginWithoutARememberedPasswordStopsAtTheEmptyField)
{
    // With remember off, no password is saved, so the automatic login meets an empty field and
    // shows the prompt.
    g_context->account = "alice";
    g_context->autologin = true;
    g_context->remember = false;
    ASSERT_TRUE(save_user_ini("alice"));
    folder.write_file("login.ini", "[userlist]\nalice=alice\n[lastuser]\nuser=alice\n");

    Tfui_login window;
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.shown, QStringList({"提示|账号密码不能为空！"}));
    EXPECT_EQ(window.result(), 0);
}

TEST_F(LoginWindowTest, OnlyOneLoginRunsAtATime)
{
    folder.write_file("loginurl.ini", "[SERVERS]\nserver1=127.0.0.2\n");
    Tfui_login window;
    CannedHttpServer slow(80, "127.0.0.2");
    slow.set_mode(CannedHttpServer::Mode::silent);
    window.show();
    type(window, "alice", "secret1");
    window.btnLoginClick();
    // The second click comes while the first login is pending and must not open another
    // connection.
    window.btnLoginClick();
    window.password()->setFocus();
    ASSERT_TRUE(pump_until([&] { return slow.connections() == 1; }));
    // One more round of event processing lets a late second connection show up before counting
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(slow.connections(), 1);
    EXPECT_FALSE(window.login_button()->isEnabled());
}

TEST_F(LoginWindowTest, TheInputsWaitForTheAnswerAndWhatWasEnteredAtTheStartCounts)
{
    folder.write_file("login.ini", "[userlist]\nbob=bob\n[lastuser]\nuser=bob\n");
    Tfui_login window;
    window.show();
    type(window, "alice", "secret1");
    window.btnLoginClick();
    // Every input and the button must be disabled while the answer is pending.
    for (QWidget* input : std::initializer_list<QWidget*>{window.accounts(), window.password(), window.remember_box(),
                                                          window.auto_login_box(), window.login_button()})
        EXPECT_FALSE(input->isEnabled());
    // Changed while the answer is on its way: none of it is taken.
    type(window, "mallory", "other");
    window.remember_box()->setChecked(true);
    ASSERT_TRUE(pump_until([&] { return window.result() == 1; })) << boxes.shown.join(",").toStdString();
    // The values read at the click win: account, password and the unchecked remember box, and no
    // folder is made for the account typed later.
    EXPECT_EQ(g_context->account, "alice");
    EXPECT_EQ(g_context->password, "secret1");
    EXPECT_FALSE(g_context->remember);
    EXPECT_EQ(platform::IniFile(folder.file("login.ini")).read_string("lastuser", "user", ""), "alice");
    EXPECT_FALSE(std::filesystem::exists(folder.file("user/mallory")));
}

TEST_F(LoginWindowTest, ARefusedAccountGetsNoFileAndAnotherAccountsChoicesStayWithIt)
{
    // bob's file stores a server choice, a password and remember, and bob is the last user, so the
    // window opens showing him.
    g_context->account = "bob";
    g_context->servname = "bob's node";
    g_context->password = "bobs-secret";
    g_context->remember = true;
    ASSERT_TRUE(save_user_ini("bob"));
    folder.write_file("login.ini", "[userlist]\nbob=bob\n[lastuser]\nuser=bob\n");
    Tfui_login window;
    window.show();
    ASSERT_EQ(window.accounts()->currentText(), QStringLiteral("bob"));

    type(window, "alice", "wrong");
    window.btnLoginClick();
    ASSERT_TRUE(pump_until([&] { return window.login_button()->isEnabled(); }));
    EXPECT_EQ(boxes.shown, QStringList({"提示|账号密码错误！"}));
    // A refusal writes no user file for the typed account and enables the inputs again.
    EXPECT_FALSE(std::filesystem::exists(folder.file("user/alice/user.ini")));
    for (QWidget* input : std::initializer_list<QWidget*>{window.accounts(), window.password(), window.remember_box()})
        EXPECT_TRUE(input->isEnabled());

    // Accepted at last: alice starts from her own (default) choices, not bob's.
    type(window, "alice", "secret1");
    window.btnLoginClick();
    ASSERT_TRUE(pump_until([&] { return window.result() == 1; })) << boxes.shown.join(",").toStdString();
    const platform::IniFile alice(folder.file("user/alice/user.ini"));
    // alice's file gets the default server name, not bob's saved choice.
    EXPECT_EQ(alice.read_string("alice", "server.servname", ""), "自动");
    EXPECT_EQ(folder.read_file("user/alice/user.ini").find("bobs-secret"), std::string::npos);
}

TEST_F(LoginWindowTest, EnterInTheAccountFieldAddsNothingToTheList)
{
    folder.write_file("login.ini", "[userlist]\nbob=bob\n[lastuser]\nuser=bob\n");
    Tfui_login window;
    window.show();
    type(window, "carol", "");
    // The key event goes to the combo box's own line edit, where Enter is handled.
    QLineEdit* field = window.accounts()->lineEdit();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    // The combo box still holds only bob, so the typed name was not added as an item.
    EXPECT_EQ(window.accounts()->count(), 1);
    EXPECT_EQ(window.accounts()->currentText(), QStringLiteral("carol"));
    EXPECT_EQ(boxes.shown, QStringList({"提示|账号密码不能为空！"}));  // Enter logs in, as in the password field
}

TEST_F(LoginWindowTest, CheckingAutoLoginChecksRememberAndUncheckingRememberClearsIt)
{
    Tfui_login window;
    window.auto_login_box()->setChecked(true);
    // setChecked does not emit clicked, so the click handlers are called directly after each
    // change.
    window.rzchckbx1Click();
    EXPECT_TRUE(window.remember_box()->isChecked());
    window.remember_box()->setChecked(false);
    window.chkRememberClick();
    EXPECT_FALSE(window.auto_login_box()->isChecked());
}

}  // namespace
