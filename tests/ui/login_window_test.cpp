/*
 * Tests the login window Tfui_login against files written into a temporary program folder. The
 * parameterised suite runs once per edition value in the last user's user.ini, which decides the
 * skin. It checks the title, size, banner, account list, password field limits and checkbox texts.
 * It then samples the banner area's pixels to tell an empty area from a drawn one and saves a
 * screenshot per edition. A separate test checks that a last user missing from the account list
 * leaves the combo box unselected and the password empty.
 */
#include "ui/ui_login.h"

#include "core/kzr_global_context.h"
#include "support/temp_program_folder.h"
#include "ui/picture_button.h"
#include "ui/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

class LoginWindowSkin : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
    }
    void TearDown() override { kzr_global_context_free(); }

    TempProgramFolder folder;
};

TEST_P(LoginWindowSkin, ShowsTheEditionsSkinAndControls)
{
    // The two list entries account for the expected count of 2, and the lastuser entry is why
    // "bob" is the current text.
    folder.write_file("login.ini", "[userlist]\nalice=alice\nbob=bob\n[lastuser]\nuser=bob\n");
    // The picked account's file decides the edition.
    folder.write_file("user/bob/user.ini",
                      "[bob]\nlogin.account=bob\nlogin.remember=1\nlogin.version=" + std::to_string(GetParam()) + "\n");
    Tfui_login window;
    window.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrun加速器登录"));
    EXPECT_EQ(window.size(), QSize(351, 249));
    EXPECT_EQ(window.banner_shown(), GetParam() == 0);       // the banner is the network edition's
    for (QWidget* widget : QApplication::topLevelWidgets())  // no box about a missing skin file
        EXPECT_EQ(qobject_cast<QMessageBox*>(widget), nullptr);
    EXPECT_EQ(window.accounts()->count(), 2);
    EXPECT_EQ(window.accounts()->currentText(), QStringLiteral("bob"));
    EXPECT_TRUE(window.remember_box()->isChecked());
    EXPECT_EQ(window.accounts()->lineEdit()->maxLength(), 15);
    EXPECT_EQ(window.accounts()->completer(), nullptr);
    EXPECT_EQ(window.password()->maxLength(), 15);
    EXPECT_EQ(window.password()->echoMode(), QLineEdit::Password);
    // Shown as "*", whatever the platform's style would use.
    EXPECT_EQ(window.password()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, window.password()),
              '*');
    EXPECT_EQ(window.remember_box()->text(), QStringLiteral("记住密码"));
    EXPECT_EQ(window.auto_login_box()->text(), QStringLiteral("自动登录"));
    // The game edition shows no banner, neither the picture nor one drawn into the skin.
    const QImage banner_spot = window.grab(QRect(7, 36, 336, 80)).toImage();
    QSet<QRgb> banner_colours;
    for (int y = 0; y < banner_spot.height(); ++y)
        for (int x = 0; x < banner_spot.width(); ++x)
            banner_colours.insert(banner_spot.pixel(x, y));
    // Exactly one distinct colour means the area is a flat fill with nothing drawn; more than one
    // means a banner picture or drawing is present.
    if (GetParam() == 1)
        EXPECT_EQ(banner_colours.size(), 1);
    else
        EXPECT_GT(banner_colours.size(), 1);
    window.password()->setText(QStringLiteral("secret1"));
    // A password is typed first so the screenshot shows the masked field.
    save_screenshot(window, GetParam() == 1 ? "login-marsel.png" : "login-quillon.png");
}

// Runs the suite with edition 0, which shows the banner, and edition 1, which does not.
INSTANTIATE_TEST_SUITE_P(Editions, LoginWindowSkin, ::testing::Values(0, 1));

// Without a fixture, the context is created and freed here. The inner scope destroys the window
// before the context is freed.
TEST(LoginWindow, AnAccountNotInTheListLeavesNoSelection)
{
    kzr_global_context_init();
    TempProgramFolder folder;
    folder.write_file("login.ini", "[userlist]\nalice=alice\n[lastuser]\nuser=carol\n");
    {
        Tfui_login window;
        // "carol" is not in the user list, so nothing is selected (-1) and no remembered password
        // is filled in.
        EXPECT_EQ(window.accounts()->currentIndex(), -1);
        EXPECT_EQ(window.password()->text(), QString());
    }
    kzr_global_context_free();
}

}  // namespace
