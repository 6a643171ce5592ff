// The game window offscreen: categories, letter tabs, the pinyin search, OK,
// and the custom games' commands through the editor.
#include "ui/ui_game.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "games/game_chooser.h"
#include "games/game_database.h"
#include "games/game_db_fixture.h"
#include "games/sqlite_api.h"
#include "platform/ini_file.h"
#include "support/recorded_boxes.h"
#include "support/temp_program_folder.h"
#include "ui/game_list_view.h"
#include "ui/ip_address_edit.h"
#include "ui/screenshot.h"
#include "ui/ui_game_custom.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

QStringList captions(const GameListView& list)
{
    QStringList texts;
    for (int row = 0; row < list.row_count(); ++row)
        texts << list.caption(row);
    return texts;
}

int row_of(const GameListView& list, const QString& caption)
{
    for (int row = 0; row < list.row_count(); ++row)
        if (list.caption(row) == caption)
            return row;
    return -1;
}

// Fills the editor once it is open, then presses its OK button.
void answer_editor(Tfui_game_custom& editor, const QString& name, const QStringList& first_field)
{
    QTimer::singleShot(0, &editor, [&editor, name, first_field] {
        editor.name_box()->setText(name);
        for (int part = 0; part < first_field.size(); ++part)
            editor.address_field(0)->part(part)->setText(first_field[part]);
        editor.RzBmpButton2Click();
    });
}

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        ASSERT_TRUE(ks_kzr_library_load());
        ASSERT_TRUE(write_game_db(folder.file("game.db"), kDefaultGameDatabaseKey, kSampleGames));
        game_database_unit_init();
        g_context->account = "alice";
    }
    void TearDown() override
    {
        game_database_unit_free();
        ks_kzr_library_free();
        kzr_global_context_free();
    }

    TempProgramFolder folder;
    RecordedBoxes boxes;
};

TEST_F(GameWindowTest, OpensOnTheRememberedCategoryWithTheCategoryTree)
{
    folder.write_file("login.ini", "[game]\ngameType=web|\ngameId=6\n");
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(window.size(), QSize(640, 460));
    for (QWidget* widget : QApplication::topLevelWidgets())  // no box about a missing skin file
        EXPECT_EQ(qobject_cast<QMessageBox*>(widget), nullptr);
    QTreeWidget* tree = window.category_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("平台游戏"));
    EXPECT_EQ(tree->topLevelItem(2)->childCount(), 7);
    EXPECT_EQ(tree->topLevelItem(2)->child(4)->text(0), QStringLiteral("竞舞台(GG平台)"));
    EXPECT_EQ(window.letter_tabs()->count(), 27);
    EXPECT_EQ(window.search_box()->placeholderText(), QStringLiteral("输入首字母查询"));
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("摩尔庄园")});
    EXPECT_EQ(window.current_page(), window.letters_page());
}

TEST_F(GameWindowTest, SearchLettersAndPlatformCategories)
{
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("net|"));

    window.search_box()->setText("mssj");
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("魔兽世界")});
    EXPECT_EQ(window.game_list()->subitems(0), (QStringList{"1", "net|"})) << "kept for the report view";

    window.letter_tabs()->setCurrentIndex('M' - '@');
    EXPECT_EQ(captions(*window.game_list()),
              (QStringList{QStringLiteral("魔兽世界"), QStringLiteral("mario kart"), QStringLiteral("梦幻西游")}));
    window.letter_tabs()->setCurrentIndex('W' - '@');
    EXPECT_EQ(window.game_list()->row_count(), 0);

    ASSERT_TRUE(window.choose_category("pf|"));
    EXPECT_EQ(window.current_page(), window.platform_page());
    EXPECT_FALSE(g_context->gameIsdefine);
    EXPECT_EQ(captions(*window.game_list()), (QStringList{QStringLiteral("DotA"), QStringLiteral("红色警戒2")}));
}

TEST_F(GameWindowTest, ANewCategoryForgetsTheLetterAndTheSearchOfTheLastView)
{
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("net|"));
    const QStringList whole = captions(*window.game_list());
    window.letter_tabs()->setCurrentIndex('W' - '@');
    window.search_box()->setText("mssj");

    ASSERT_TRUE(window.choose_category("pf|"));
    ASSERT_TRUE(window.choose_category("net|"));
    EXPECT_EQ(window.letter_tabs()->currentIndex(), 0);
    EXPECT_TRUE(window.search_box()->text().isEmpty());
    EXPECT_EQ(captions(*window.game_list()), whole);
}

TEST_F(GameWindowTest, OkNeedsASelectedGameAndThenSetsTheChoice)
{
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("pf|"));
    window.btnOkClick();
    EXPECT_TRUE(window.isVisible()) << "OK without a selection keeps the window open";

    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("DotA")));
    window.btnOkClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(g_context->gameName, "DotA");
    EXPECT_EQ(g_context->gameId, 4);
    EXPECT_EQ(platform::IniFile(folder.file("login.ini")).read_string("game", "gameType", ""), "pf|zmr|");
}

TEST_F(GameWindowTest, EscapeAndTheWindowManagersCloseCloseAsTheCloseButtonAndChooseNothing)
{
    struct Case {
        const char* name;
        std::function<void(Tfui_game&)> close;
        int expected_result;
    };
    const Case cases[] = {
        {"the close button", [](Tfui_game& window) { window.btncloseClick(); }, kCloseResult},
        {"Escape",
         [](Tfui_game& window) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&window, &escape);
         },
         kCloseResult},
        {"the window manager's close", [](Tfui_game& window) { window.close(); }, kCloseResult},
        {"the cancel button", [](Tfui_game& window) { window.btnCancelClick(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        Tfui_game_custom editor;
        Tfui_game window(editor);
        window.show();
        ASSERT_TRUE(window.choose_category("pf|")) << c.name;
        window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("DotA")));
        c.close(window);
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(window.result(), c.expected_result) << c.name;
        EXPECT_EQ(g_context->gameName, "") << c.name << ": a selected game is not taken";
    }
}

TEST_F(GameWindowTest, CustomGamesAreAddedEditedAndDeletedThroughTheEditor)
{
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("zdy|"));
    EXPECT_EQ(window.current_page(), window.custom_page());
    EXPECT_TRUE(g_context->gameIsdefine);
    EXPECT_TRUE(window.game_list()->is_report());

    answer_editor(editor, QStringLiteral(" 我的游戏 "), {"1", "2", "3", "4"});
    window.lblNewGameClick();
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("我的游戏")});
    EXPECT_EQ(window.game_list()->subitems(0), (QStringList{QStringLiteral("IP 地址"), QStringLiteral("1.2.3.0")}));

    window.lblEditGameClick();
    window.lblDeleteGameClick();
    EXPECT_EQ(boxes.shown, (QStringList{QStringLiteral("提示|请在列表中选中要编辑的游戏"), QStringLiteral("提示|请在列表中选中要删除的游戏")}));
    EXPECT_EQ(window.game_list()->row_count(), 1);

    window.game_list()->select_row(0);
    answer_editor(editor, QStringLiteral("改名的游戏"), {"9", "8", "7", "6"});
    window.lblEditGameClick();
    EXPECT_TRUE(editor.edit_mode());
    const platform::IniFile file(folder.file("user/alice/game.ini"));
    EXPECT_EQ(file.section_names(), std::vector<std::string>{"改名的游戏"});
    EXPECT_EQ(file.read_string("改名的游戏", "serverips", ""), "9.8.7.0");
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("改名的游戏")});

    window.game_list()->select_row(0);
    window.btnOkClick();
    EXPECT_EQ(g_context->gameName, "改名的游戏");
    EXPECT_EQ(g_context->gameServIPs, "9.8.7.0");

    window.show();
    window.game_list()->select_row(0);
    window.lblDeleteGameClick();
    EXPECT_EQ(window.game_list()->row_count(), 0);
    EXPECT_TRUE(platform::IniFile(folder.file("user/alice/game.ini")).section_names().empty());
    EXPECT_EQ(boxes.shown.size(), 2) << "deleting a selected game asks nothing";
}

// Screenshots of the game window listing a category (the shipped database),
// of the custom-game editor, and of the window listing the user's own games.
class GameWindowShots : public GameWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(GameWindowShots, ListsACategoryAndEditsACustomGame)
{
    folder.copy_from_build("game.db");
    g_context->versionType = static_cast<uint8_t>(GetParam());
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("net|"));
    EXPECT_GT(window.game_list()->row_count(), 100);
    window.game_list()->select_row(0);
    QCoreApplication::processEvents();
    save_screenshot(window, "game-window.png");

    g_context->gameCustomEdit = true;
    g_context->gameCustomName = "我的游戏";
    g_context->gameServIPs = "203.0.113.0,198.51.100.0";
    editor.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑游戏"));
    save_screenshot(editor, "game-custom.png");

    editor.hide();
    folder.write_file("user/alice/game.ini", "[我的游戏]\ngameName=我的游戏\nserverips=203.0.113.0,198.51.100.0\n");
    ASSERT_TRUE(window.choose_category("zdy|"));
    EXPECT_EQ(window.game_list()->row_count(), 1);
    QCoreApplication::processEvents();
    save_screenshot(window, "game-window-custom.png");
}

INSTANTIATE_TEST_SUITE_P(Editions, GameWindowShots, ::testing::Values(1));

}  // namespace
