#include "ui/ui_local_net.h"

#include "core/kzr_global_context.h"
#include "platform/ini_file.h"
#include "support/temp_program_folder.h"
#include "ui/screenshot.h"
#include "ui/window_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Stands in for the main window and counts the refresh messages.
class MainWindowStandIn : public QObject {
public:
    bool event(QEvent* event) override
    {
        // The message id is a custom event type, so a cast is needed to compare it with
        // QEvent::type().
        if (event->type() == static_cast<QEvent::Type>(kMsgRefreshSelection))
            ++refreshes;
        // Passing every event on to the base keeps normal QObject handling; the override only
        // counts.
        return QObject::event(event);
    }
    int refreshes = 0;
};

class LineWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        folder.write_file("dx.rut", "58.32.0.0,255.224.0.0\n");
        g_context->account = "alice";
        set_main_window(&main_window);
    }
    void TearDown() override
    {
        set_main_window(nullptr);
        kzr_global_context_free();
    }

    TempProgramFolder folder;
    MainWindowStandIn main_window;
};

TEST_F(LineWindowTest, AnAutomaticLineTicksNothingAndOkKeepsItButClearsTheAutomaticDialMode)
{
    g_context->localnet_1 = lnauto;
    g_context->localnet = "自动";
    g_context->dialAuto = true;
    Tfui_local_net window;
    window.show();
    EXPECT_FALSE(window.telecom_radio()->isChecked());
    EXPECT_FALSE(window.netcom_radio()->isChecked());
    EXPECT_TRUE(window.result_label()->isHidden());

    window.btnOkClick();
    EXPECT_EQ(window.result(), 1);
    EXPECT_EQ(g_context->localnet_1, lnauto);
    EXPECT_FALSE(g_context->dialAuto);
    // Any queued refresh message arrives only once the event loop runs, so the counter is read
    // after pumping it.
    QCoreApplication::processEvents();
    EXPECT_EQ(main_window.refreshes, 1);
    // The default is true, so reading false shows the setting was actually written as false rather
    // than simply missing.
    EXPECT_FALSE(platform::IniFile(folder.file("user/alice/user.ini")).read_bool("alice", "dial.auto", true));
}

TEST_F(LineWindowTest, DetectionTicksTheLineAndCancelKeepsWhatItFound)
{
    g_context->localnet_1 = lncnc;
    g_context->localIp = "58.40.1.2";
    Tfui_local_net window;
    window.show();
    EXPECT_TRUE(window.netcom_radio()->isChecked());
    // Both hints of the window show, each on its own line.
    QStringList hints;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().startsWith(QStringLiteral("铁通、教育网")))
            hints << label->text();
    }
    EXPECT_EQ(hints, (QStringList{QStringLiteral("铁通、教育网不需要选择，直接的服务器列表中选择"), QStringLiteral("铁通、教育网不需要选择，直接在服务器列表中选择")}));
    window.auto_box()->setChecked(true);
    window.chkAutoClick();
    EXPECT_TRUE(window.telecom_radio()->isChecked());
    EXPECT_FALSE(window.netcom_radio()->isChecked());
    EXPECT_TRUE(window.auto_box()->isChecked());
    EXPECT_EQ(window.result_label()->text(), QStringLiteral("检测结果：您是电信线路"));
    save_screenshot(window, "line-window.png");
    // Detection has already written lntel into g_context, so cancelling leaves that in place but
    // sends no refresh.
    window.btnCancelClick();
    EXPECT_EQ(g_context->localnet_1, lntel);
    EXPECT_EQ(g_context->localnet, "电信");
    QCoreApplication::processEvents();
    EXPECT_EQ(main_window.refreshes, 0);
}

TEST_F(LineWindowTest, TheUsersChoiceIsSavedOnOk)
{
    g_context->localnet_1 = lntel;
    Tfui_local_net window;
    window.show();
    window.auto_box()->setChecked(true);
    window.netcom_radio()->click();  // unticks the box and the other radio
    EXPECT_FALSE(window.auto_box()->isChecked());
    EXPECT_FALSE(window.telecom_radio()->isChecked());
    EXPECT_TRUE(window.result_label()->isHidden());
    window.btnOkClick();
    EXPECT_EQ(g_context->localnet_1, lncnc);
    EXPECT_EQ(g_context->localnet, "网通");
    const platform::IniFile saved(folder.file("user/alice/user.ini"));
    // The netcom line is stored as the number 1.
    EXPECT_EQ(saved.read_int("alice", "server.localnet_1", -1), 1);
    EXPECT_EQ(saved.read_string("alice", "server.localnet", ""), "网通");
}

TEST_F(LineWindowTest, EscapeAndTheWindowManagersCloseCloseAsTheCloseButtonAndSaveNothing)
{
    // The name is streamed into each failure message, so a failing expectation shows which way of
    // closing caused it.
    struct Case {
        const char* name;
        std::function<void(Tfui_local_net&)> close;
    };
    const Case cases[] = {
        {"the close button", [](Tfui_local_net& window) { window.btnCancelClick(); }},
        {"Escape",
         [](Tfui_local_net& window) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&window, &escape);
         }},
        {"the window manager's close", [](Tfui_local_net& window) { window.close(); }},
    };
    for (const Case& c : cases) {
        // Each case resets the line and builds a fresh window, so no case inherits another's
        // state. The refresh counter is never reset, so the zero check covers all cases together.
        g_context->localnet_1 = lntel;
        Tfui_local_net window;
        window.show();
        window.netcom_radio()->click();
        c.close(window);
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(window.result(), QDialog::Rejected) << c.name;
        EXPECT_EQ(g_context->localnet_1, lntel) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(main_window.refreshes, 0) << c.name;
    }
    // The file is checked only after the loop, proving none of the three closes created it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.file("user/alice/user.ini"))));
}

}  // namespace
