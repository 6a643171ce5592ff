/*
 * Shows the about dialog offscreen and checks what it takes from the global context: the edition's
 * title and skin, the version name, the web site from settings.ini, and the OK button. It also
 * checks that the startup view creates the about, settings and dial windows on request. SetUp
 * builds a fresh global context and a temporary program folder holding the built images and a
 * settings file, and TearDown frees the context after each test.
 */
#include "ui/ui_about.h"

#include "core/kzr_global_context.h"
#include "support/temp_program_folder.h"
#include "ui/qt_startup_view.h"
#include "ui/screenshot.h"
#include "ui/skin.h"
#include "ui/ui_dial.h"
#include "ui/ui_settings.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context must exist before any g_context field is set below, and the images must be
        // in the folder before a window loads its skin.
        kzr_global_context_init();
        folder.copy_from_build("image");
        // The site link's text comes from this [service] web_site entry; the link test looks for
        // the same address.
        folder.write_file("settings.ini", "[service]\nweb_site=http://www.kestrun.example/\n");
        g_context->versionName = "v6.02";
    }
    void TearDown() override { kzr_global_context_free(); }

    TempProgramFolder folder;
};

// A spot of the body that no control covers, where the editions' pictures differ.
constexpr QPoint kBareBody(20, 150);

TEST_F(AboutWindowTest, EachShowingTakesTheEditionsTitleAndSkin)
{
    struct Case {
        uint8_t edition;
        QString title;
        const char* screenshot;
    };
    const Case cases[] = {
        {0, QStringLiteral("Kestrun网络加速器"), "about-quillon.png"},
        {1, QStringLiteral("Kestrun网游加速器"), "about-marsel.png"},
        {0, QStringLiteral("Kestrun网络加速器"), nullptr},  // switched back
    };
    Tfui_about window;
    // One window is shown three times. The third case goes back to edition 0, so a later showing
    // must replace the earlier skin rather than keep the first one loaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        g_context->versionType = c.edition;
        window.show();
        EXPECT_EQ(window.title_label()->text(), c.title);
        EXPECT_EQ(window.version_label()->text(), QStringLiteral("v6.02"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("关于"));
        // The window's size and one bare pixel are compared with the edition's own about.png. The
        // check after the loop shows the two pictures differ at kBareBody, so a matching pixel
        // cannot come from the wrong skin.
        const QImage picture(skin_folder(c.edition) + "about.png");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(window.size(), picture.size());
        EXPECT_EQ(window.grab().toImage().pixelColor(kBareBody), picture.pixelColor(kBareBody));
        if (c.screenshot)
            save_screenshot(window, c.screenshot);
        window.hide();
    }
    EXPECT_NE(QImage(skin_folder(0) + "about.png").pixelColor(kBareBody),
              QImage(skin_folder(1) + "about.png").pixelColor(kBareBody));
}

TEST_F(AboutWindowTest, TheLinkNamesTheWebSiteAndOkCloses)
{
    Tfui_about window;
    window.show();
    EXPECT_TRUE(window.site_label()->text().contains(QStringLiteral("http://www.kestrun.example/")));
    EXPECT_EQ(window.site_label()->cursor().shape(), Qt::PointingHandCursor);
    // The OK handler is called directly rather than through a click; the dialog must then end
    // Accepted and hidden.
    window.btnOkClick();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AboutWindowTest, StartUpCreatesTheAboutSettingsAndDialModeWindows)
{
    struct Case {
        AppWindow id;
        QString caption;
        bool (*is_expected_kind)(QWidget*);
    };
    const Case cases[] = {
        {AppWindow::about, QStringLiteral("关于"), [](QWidget* w) { return dynamic_cast<Tfui_about*>(w) != nullptr; }},
        {AppWindow::settings, QStringLiteral("基本设置"),
         [](QWidget* w) { return dynamic_cast<Tfui_settings*>(w) != nullptr; }},
        {AppWindow::dial, QStringLiteral("设置加速方式"), [](QWidget* w) { return dynamic_cast<Tfui_dial*>(w) != nullptr; }},
    };
    QtStartupView view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Before creation the view holds no window for the id. After it, the window must exist, be
        // of the expected class, carry its caption and stay hidden until something shows it.
        EXPECT_EQ(view.window(c.id), nullptr);
        view.create_window(c.id);
        QWidget* window = view.window(c.id);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(c.is_expected_kind(window));
        EXPECT_EQ(window->windowTitle(), c.caption);
        EXPECT_FALSE(window->isVisible());
    }
}

}  // namespace
