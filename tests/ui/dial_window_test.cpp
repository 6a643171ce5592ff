/*
 * Drives the dial-mode window offscreen against a global context that is set up afresh for each
 * test. The tests cover which stored choice is checked, which modes can be picked, what OK, Cancel
 * and Close store and announce, and how the driver links install and remove the adapter. SetUp
 * writes a shell script as driver/ksvpninstall that logs its arguments and creates or deletes
 * driver/adapter. It also points the ovpn module's init at adapter_present_init, so the module is
 * ready exactly while that file exists. A MainWindowStandIn registered as the main window counts
 * the refresh messages that OK posts.
 */
#include "ui/ui_dial.h"

#include "connection/dial_choice.h"
#include "core/kzr_global_context.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "support/temp_program_folder.h"
#include "ui/screenshot.h"
#include "ui/skin.h"
#include "ui/window_message.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The label text shown when no choice is checked; the trailing spaces are part of the expected
// text.
const QString kDesignText = QStringLiteral("在这里你可以选择拨号的方式，                    ");

// Stands in for the main window and counts the refresh messages.
class MainWindowStandIn : public QObject {
public:
    bool event(QEvent* event) override
    {
        // Only the refresh message type is counted, and every event still goes on to
        // QObject::event.
        if (event->type() == static_cast<QEvent::Type>(kMsgRefreshSelection)) {
            ++refreshes;
            // The cast to WindowMessage is made only after the type matched, so it relies on that
            // message type always arriving as a WindowMessage.
            last_wparam = static_cast<WindowMessage*>(event)->wparam();
        }
        return QObject::event(event);
    }
    int refreshes = 0;
    intptr_t last_wparam = 0;
};

// The OpenVPN module is ready while the stand-in installer's adapter exists.
int adapter_present_init()
{
    // Returns 1 while driver/adapter exists in the program folder and 0 otherwise; the tests
    // compare the ovpn handle against exactly these two values.
    return fs::exists(platform::program_path("driver/adapter")) ? 1 : 0;
}

class DialWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        // Each run appends one line to driver/calls, with every argument followed by '|', which is
        // the form installer_calls is compared against. The action install creates the adapter
        // file, remove deletes it, and any other action is only logged.
        folder.write_file("driver/ksvpninstall",
                          "#!/bin/sh\n"
                          "folder=$(dirname \"$0\")\n"
                          "printf '%s|' \"$@\" >>\"$folder/calls\"; echo >>\"$folder/calls\"\n"
                          "case \"$1\" in install) touch \"$folder/adapter\" ;; remove) rm -f \"$folder/adapter\" ;; esac\n");
        // Without the execute bits the script could not be started as a program.
        chmod(folder.file("driver/ksvpninstall").c_str(), 0755);
        g_context->account = "alice";
        g_context->dialname = "模式二";
        // The pptp and l2tp modules count as ready through handle 1. The ovpn handle is left to
        // the window, which derives it from init.
        g_context->modules.pptp.handle = 1;
        g_context->modules.l2tp.handle = 1;
        g_context->modules.ovpn.init = adapter_present_init;
        // OK posts its refresh to the registered main window. TearDown unregisters it before
        // main_window is destroyed along with the fixture.
        set_main_window(&main_window);
    }
    void TearDown() override
    {
        set_main_window(nullptr);
        kzr_global_context_free();
    }

    void install_adapter() const { folder.write_file("driver/adapter", ""); }
    std::string installer_calls() const { return folder.read_file("driver/calls"); }
    // Opens the account's user.ini afresh on each call, so every check sees the last write.
    platform::IniFile saved() const { return platform::IniFile(folder.file("user/alice/user.ini")); }

    TempProgramFolder folder;
    MainWindowStandIn main_window;
};

TEST_F(DialWindowTest, TheStoredChoiceIsCheckedWithItsDescription)
{
    struct Case {
        bool dial_auto;
        int32_t dial;
        DialChoice checked;
        QString description;
    };
    const QString mode1 =
        QStringLiteral("可以快速的拨号到加速服务器上，也可以很快的断开和服务器的连接，要求防火墙支持，适合拥有公网的独立IP用户使用。");
    const QString mode2 = QStringLiteral("穿透能力强，有一定的防网络闪断的能力适合内网和公网使用。");
    // dialAuto wins over any dial value: the first case stores dial 2, which alone would check
    // L2TP, yet automatic is checked. Dial values 1, 4, 6 and 7 map to PPTP, and 2, 8 and 11 map
    // to L2TP. The values 0, 12 and -1 match no mode, so nothing is checked and the label keeps
    // the design text.
    const Case cases[] = {
        {true, 2,
         DialChoice::automatic,
         QStringLiteral("如果你对加速的模式不是很了解，你可以选用自动的加速模式，自动的选择加速模式,系统可以根据你的配置和实际需要进行模式选择。")},
        {false, 1, DialChoice::pptp, mode1},
        {false, 4, DialChoice::pptp, mode1},
        {false, 6, DialChoice::pptp, mode1},  // a PPTP repair attempt
        {false, 7, DialChoice::pptp, mode1},
        {false, 2, DialChoice::l2tp, mode2},
        {false, 8, DialChoice::l2tp, mode2},
        {false, 11, DialChoice::l2tp, mode2},
        {false, 3, DialChoice::openvpn, QStringLiteral("连接速度相对较慢，但是连接以后稳定性较高，第一次使用需要安装虚拟网卡驱动。")},
        {false, 0, DialChoice::none, kDesignText},
        {false, 12, DialChoice::none, kDesignText},
        {false, -1, DialChoice::none, kDesignText},
    };
    // Each case builds a new window, so its checked button and description come only from dialAuto
    // and dial at show time. stored_dial_choice is checked first to pin the same mapping outside
    // the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialAuto " << c.dial_auto << ", dial " << c.dial);
        g_context->dialAuto = c.dial_auto;
        g_context->dial = c.dial;
        EXPECT_EQ(stored_dial_choice(*g_context), c.checked);
        Tfui_dial window;
        window.show();
        // Each button is compared with the expected choice, so at most one may be checked, or none
        // for an unknown dial value.
        for (DialChoice choice : {DialChoice::automatic, DialChoice::pptp, DialChoice::l2tp, DialChoice::openvpn})
            EXPECT_EQ(window.radio(choice)->isChecked(), choice == c.checked) << static_cast<int>(choice);
        EXPECT_EQ(window.description_label()->text(), c.description);
    }
}

TEST_F(DialWindowTest, EachShowingReadsTheStoredChoiceAgain)
{
    g_context->dial = 1;
    Tfui_dial window;
    window.show();
    // The l2tp click followed by cancel leaves the stored dial at 1, so the next showing checks
    // pptp again instead of the last click.
    window.radio(DialChoice::l2tp)->click();
    window.btnServerCancelClick();
    window.show();
    EXPECT_TRUE(window.radio(DialChoice::pptp)->isChecked());
    EXPECT_FALSE(window.radio(DialChoice::l2tp)->isChecked());

    // After hiding, dial 0 is stored, so showing again must clear the earlier check rather than
    // keep it.
    window.hide();
    g_context->dial = 0;
    window.show();
    for (DialChoice choice : {DialChoice::automatic, DialChoice::pptp, DialChoice::l2tp, DialChoice::openvpn})
        EXPECT_FALSE(window.radio(choice)->isChecked()) << static_cast<int>(choice);
}

TEST_F(DialWindowTest, OnlyModesWhoseModuleIsReadyCanBeChosen)
{
    struct Case {
        int32_t pptp;
        int32_t l2tp;
        bool adapter;
    };
    // Only handle 1 counts as ready: the values 0, -1 and 2 all disable their button. The adapter
    // flag alone decides the ovpn button.
    const Case cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, true}, {0, 0, false}, {-1, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pptp << "/" << c.l2tp << "/" << c.adapter);
        // The adapter file is removed before each case and recreated only when wanted, since an
        // earlier case may have left it behind.
        fs::remove(folder.file("driver/adapter"));
        if (c.adapter)
            install_adapter();
        g_context->modules.pptp.handle = c.pptp;
        g_context->modules.l2tp.handle = c.l2tp;
        g_context->dial = 2;  // a stored mode stays checked even when its module is not ready
        Tfui_dial window;
        window.show();
        EXPECT_EQ(window.radio(DialChoice::pptp)->isEnabled(), c.pptp == 1);
        EXPECT_EQ(window.radio(DialChoice::l2tp)->isEnabled(), c.l2tp == 1);
        EXPECT_EQ(window.radio(DialChoice::openvpn)->isEnabled(), c.adapter);
        // Showing the window recomputes the ovpn handle through init: 1 with the adapter file
        // present, 0 without it.
        EXPECT_EQ(g_context->modules.ovpn.handle, c.adapter ? 1 : 0);
        EXPECT_TRUE(window.radio(DialChoice::automatic)->isEnabled());
        EXPECT_TRUE(window.radio(DialChoice::l2tp)->isChecked());
    }
}

TEST_F(DialWindowTest, ClickingAChoiceShowsItsDescription)
{
    g_context->dialAuto = true;
    Tfui_dial window;
    window.show();
    window.radio(DialChoice::pptp)->click();
    EXPECT_TRUE(window.description_label()->text().startsWith(QStringLiteral("可以快速的拨号到加速服务器上")));
    EXPECT_FALSE(window.radio(DialChoice::automatic)->isChecked());
    window.radio(DialChoice::l2tp)->click();
    EXPECT_TRUE(window.description_label()->text().startsWith(QStringLiteral("穿透能力强")));
    // A handler run for a button that is not checked leaves the text.
    window.rbAutoClick();
    EXPECT_TRUE(window.description_label()->text().startsWith(QStringLiteral("穿透能力强")));
}

TEST_F(DialWindowTest, OkStoresTheChoiceSavesAndTellsTheMainWindow)
{
    struct Case {
        DialChoice chosen;
        bool dial_auto;
        int32_t dial;
        std::string dialname;
    };
    // Choosing automatic stores dial 0 and keeps the previous dialname. Each explicit mode stores
    // its own number and its own name.
    const Case cases[] = {
        {DialChoice::automatic, true, 0, "模式二"},  // the name stays
        {DialChoice::pptp, false, 1, "模式一"},
        {DialChoice::l2tp, false, 2, "模式二"},
        {DialChoice::openvpn, false, 3, "模式三"},
    };
    // The adapter must exist, or the ovpn button would be disabled and the openvpn click below
    // would do nothing.
    install_adapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.chosen));
        g_context->dialAuto = false;
        // Every case starts from dial 6 with dialAuto off, so any change can only come from the
        // click and OK.
        g_context->dial = 6;
        g_context->dialname = "模式二";
        main_window.refreshes = 0;
        Tfui_dial window;
        window.show();
        window.radio(c.chosen)->click();
        if (c.chosen == DialChoice::openvpn)
            save_screenshot(window, "dial-window.png");
        window.btnServerOkClick();
        EXPECT_EQ(window.result(), 1);
        EXPECT_EQ(g_context->dialAuto, c.dial_auto);
        EXPECT_EQ(g_context->dial, c.dial);
        EXPECT_EQ(g_context->dialname, c.dialname);
        // Each key is read with a default that differs from the expected value, so a key that was
        // never saved fails the check.
        EXPECT_EQ(saved().read_bool("alice", "dial.auto", !c.dial_auto), c.dial_auto);
        EXPECT_EQ(saved().read_int("alice", "dial.dial", -1), c.dial);
        EXPECT_EQ(saved().read_string("alice", "dial.dialname", ""), c.dialname);
        // The refresh is posted rather than sent, so it only arrives once events are processed. It
        // must arrive exactly once per OK, with wparam 3 in every case.
        QCoreApplication::processEvents();
        EXPECT_EQ(main_window.refreshes, 1);
        EXPECT_EQ(main_window.last_wparam, 3);
    }
}

TEST_F(DialWindowTest, OkWithNothingCheckedStoresNothing)
{
    g_context->dial = 0;
    g_context->dialname = "模式三";
    Tfui_dial window;
    window.show();
    // With nothing checked, OK still closes with result 1 but leaves dialAuto, dial and dialname
    // as they were.
    window.btnServerOkClick();
    EXPECT_EQ(window.result(), 1);
    EXPECT_FALSE(g_context->dialAuto);
    EXPECT_EQ(g_context->dial, 0);
    EXPECT_EQ(g_context->dialname, "模式三");
}

TEST_F(DialWindowTest, CancelAndCloseStoreNothing)
{
    // The same checks run for both ways out through a pointer to member. The automatic click
    // before leaving must not reach the context.
    for (void (Tfui_dial::*leave)() : {&Tfui_dial::btnServerCancelClick, &Tfui_dial::btnServerCloseClick}) {
        g_context->dialAuto = false;
        g_context->dial = 1;
        Tfui_dial window;
        window.show();
        window.radio(DialChoice::automatic)->click();
        (window.*leave)();
        EXPECT_EQ(window.result(), 0);
        EXPECT_FALSE(g_context->dialAuto);
        EXPECT_EQ(g_context->dial, 1);
        // No user.ini is created, so nothing was saved for the account.
        EXPECT_FALSE(fs::exists(folder.file("user/alice/user.ini")));
        QCoreApplication::processEvents();
        EXPECT_EQ(main_window.refreshes, 0);
    }
}

TEST_F(DialWindowTest, InstallingAndRemovingTheDriverSwapTheTwoLinks)
{
    Tfui_dial window;
    window.show();
    EXPECT_TRUE(window.install_label()->text().contains(QStringLiteral("安装驱动 ")));
    EXPECT_TRUE(window.remove_label()->text().contains(QStringLiteral("卸载驱动")));
    EXPECT_TRUE(window.install_label()->isEnabled());
    EXPECT_FALSE(window.remove_label()->isEnabled());
    EXPECT_FALSE(window.radio(DialChoice::openvpn)->isEnabled());

    // The log holds one line per installer run. The install line passes the action, the full path
    // of the inf file in the driver folder, and the name kestrunvpn.
    window.lblInstDrvClick();
    EXPECT_EQ(installer_calls(), "install|" + folder.path() + "driver/kestrunvpn.inf|kestrunvpn|\n");
    // After a successful install the two links swap, the ovpn button becomes enabled and the
    // handle becomes 1; the removal below reverses each of these.
    EXPECT_FALSE(window.install_label()->isEnabled());
    EXPECT_TRUE(window.remove_label()->isEnabled());
    EXPECT_TRUE(window.radio(DialChoice::openvpn)->isEnabled());
    EXPECT_EQ(g_context->modules.ovpn.handle, 1);

    window.lblUninstDrvClick();
    EXPECT_EQ(installer_calls(),
              "install|" + folder.path() + "driver/kestrunvpn.inf|kestrunvpn|\n"
                                           "remove|kestrunvpn|\n");
    EXPECT_TRUE(window.install_label()->isEnabled());
    EXPECT_FALSE(window.remove_label()->isEnabled());
    EXPECT_FALSE(window.radio(DialChoice::openvpn)->isEnabled());
    EXPECT_EQ(g_context->modules.ovpn.handle, 0);
}

TEST_F(DialWindowTest, TheControllerCanInstallThroughTheHiddenWindow)
{
    Tfui_dial window;
    // The handler runs on a window that was never shown. It must still update the module and both
    // links without showing the window.
    window.lblInstDrvClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(g_context->modules.ovpn.handle, 1);
    EXPECT_FALSE(window.install_label()->isEnabled());
    EXPECT_TRUE(window.remove_label()->isEnabled());
}

TEST_F(DialWindowTest, AMissingInstallerLeavesTheDriverStateAsTheModuleReportsIt)
{
    // With the script deleted there is nothing to run: the window state stays unchanged and
    // run_driver_installer reports false.
    fs::remove(folder.file("driver/ksvpninstall"));
    Tfui_dial window;
    window.show();
    window.lblInstDrvClick();
    EXPECT_TRUE(window.install_label()->isEnabled());
    EXPECT_FALSE(window.remove_label()->isEnabled());
    EXPECT_FALSE(window.radio(DialChoice::openvpn)->isEnabled());
    EXPECT_FALSE(run_driver_installer(DriverAction::install));

    // An installer that fails without doing anything is judged the same way.
    folder.write_file("driver/ksvpninstall", "#!/bin/sh\nexit 3\n");
    chmod(folder.file("driver/ksvpninstall").c_str(), 0755);
    // A script that exits with 3 still runs, so run_driver_installer reports true. The window then
    // follows the module, which still finds no adapter file.
    EXPECT_TRUE(run_driver_installer(DriverAction::install));
    window.lblInstDrvClick();
    EXPECT_TRUE(window.install_label()->isEnabled());
    EXPECT_EQ(g_context->modules.ovpn.handle, 0);
}

TEST_F(DialWindowTest, WithoutAnOpenVpnModuleTheDriverIsNeverReady)
{
    // Without init the window sets the handle to 0, even though it was 1 and the adapter file
    // exists.
    g_context->modules.ovpn.init = nullptr;
    g_context->modules.ovpn.handle = 1;
    install_adapter();
    Tfui_dial window;
    window.show();
    EXPECT_EQ(g_context->modules.ovpn.handle, 0);
    EXPECT_TRUE(window.install_label()->isEnabled());
    EXPECT_FALSE(window.radio(DialChoice::openvpn)->isEnabled());
}

TEST_F(DialWindowTest, TheSkinIsTheEditionsOwn)
{
    // A spot of the body panel that no control covers.
    constexpr QPoint kBareBody(16, 338);
    g_context->dial = 3;
    // Each edition gets a new window, so each showing loads its skin from scratch.
    for (const uint8_t edition : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(edition);
        g_context->versionType = edition;
        Tfui_dial window;
        window.show();
        const QImage picture(skin_folder(edition) + "dial.png");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(window.size(), picture.size());
        EXPECT_EQ(window.grab().toImage().pixelColor(kBareBody), picture.pixelColor(kBareBody));
        if (edition == 1)
            save_screenshot(window, "dial-window-marsel.png");
    }
    // The two skins differ at kBareBody, so the matching pixels above prove the edition's own skin
    // was loaded.
    EXPECT_NE(QImage(skin_folder(0) + "dial.png").pixelColor(kBareBody),
              QImage(skin_folder(1) + "dial.png").pixelColor(kBareBody));
}

}  // namespace

TEST(DriverInstallerCommand, RootStartsTheInstallerAndAUserAsksPkexecForIt)
{
    struct Case {
        DriverAction action;
        bool as_root;
        DriverInstallerCommand expected;
    };
    const std::string folder = "/opt/quillon/";
    const std::string installer = folder + "driver/ksvpninstall";
    const std::string inf = folder + "driver/kestrunvpn.inf";
    // As root the installer itself is the program and receives the action arguments. For a normal
    // user pkexec is the program, with the installer path as its first argument ahead of the same
    // action arguments.
    const Case cases[] = {
        {DriverAction::install, true, {installer, {"install", inf, "kestrunvpn"}}},
        {DriverAction::remove, true, {installer, {"remove", "kestrunvpn"}}},
        {DriverAction::install, false, {"pkexec", {installer, "install", inf, "kestrunvpn"}}},
        {DriverAction::remove, false, {"pkexec", {installer, "remove", "kestrunvpn"}}},
    };
    for (const Case& c : cases) {
        const DriverInstallerCommand command = driver_installer_command(c.action, folder, c.as_root);
        EXPECT_EQ(command.program, c.expected.program);
        EXPECT_EQ(command.arguments, c.expected.arguments) << c.expected.program;
    }
}
