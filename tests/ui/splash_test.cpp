/*
 * Tests the loading splash window. Each parameter value, 0 or 1, selects an edition. For each
 * edition the test copies the skin pictures into a temporary program folder, shows the splash and
 * sets a progress line. It then checks the title, the size, the frameless flag, the message and
 * that no second top-level widget appeared, and saves a screenshot. A second test runs with no
 * image folder at all. It expects a non-modal warning that names both missing pictures, while the
 * splash stays visible and keeps its message.
 */
#include "ui/ui_loading.h"

#include "core/kzr_global_context.h"
#include "support/temp_program_folder.h"
#include "ui/screenshot.h"

#include <QApplication>
#include <QBitmap>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

class SplashTest : public ::testing::TestWithParam<int> {
protected:
    // The global context is created fresh for each instance because the test writes the edition
    // into g_context.
    void SetUp() override { kzr_global_context_init(); }
    void TearDown() override
    {
        // Deletes every top-level widget left behind before the context is freed, so a stray
        // window cannot skew the next instance's widget count.
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        kzr_global_context_free();
    }

    TempProgramFolder folder;
};

TEST_P(SplashTest, ShowsTheEditionsPictureAndTheProgressLine)
{
    folder.copy_from_build("image");
    // The edition must be set before the splash is built and skinned.
    g_context->versionType = static_cast<uint8_t>(GetParam());
    Tfui_loading splash;
    splash.load_skin();
    splash.show();
    splash.set_message(QStringLiteral("Initializing gui server ..."));
    // Lets the shown splash, and any warning it raised, be processed before the checks.
    QCoreApplication::processEvents();

    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Kestrun加速器正在启动"));
    EXPECT_EQ(splash.size(), QSize(480, 300));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.message(), QStringLiteral("Initializing gui server ..."));
    // No warning about missing pictures: every skin file was there.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);
    // Each edition saves under its own file name, so the two instances do not overwrite one
    // another.
    save_screenshot(splash, GetParam() == 1 ? "splash-marsel.png" : "splash-quillon.png");
}

INSTANTIATE_TEST_SUITE_P(Editions, SplashTest, ::testing::Values(0, 1));

// A plain test with no fixture, so it creates and frees the context itself.
TEST(SkinnedWindow, AMissingSkinShowsAnErrorAndLeavesTheWindowUsable)
{
    kzr_global_context_init();
    TempProgramFolder folder;  // no image folder at all
    {
        Tfui_loading splash;
        splash.load_skin();
        splash.show();
        splash.set_message(QStringLiteral("still works"));
        QCoreApplication::processEvents();

        QMessageBox* warning = nullptr;
        // Keeps the last message box among the top-level widgets. It stays null if none was
        // raised, and the assertion below then stops the test.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                warning = box;
        ASSERT_NE(warning, nullptr);
        EXPECT_TRUE(warning->isVisible());
        EXPECT_FALSE(warning->isModal());
        EXPECT_TRUE(warning->text().contains(QStringLiteral("loading.jpg")));
        EXPECT_TRUE(warning->text().contains(QStringLiteral("loadcloseup.bmp")));

        EXPECT_TRUE(splash.isVisible());
        EXPECT_EQ(splash.message(), QStringLiteral("still works"));
        EXPECT_FALSE(splash.grab().isNull());
        // Closed here because this test has no TearDown to delete it.
        warning->close();
    }
    kzr_global_context_free();
}

}  // namespace
