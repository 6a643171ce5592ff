// The game window offscreen: categories, letter tabs, the pinyin search, OK,
// the custom games' commands through the editor, and the selected game's
// program, picked as a running process or as a file.
#include "ui/ui_game.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "games/game_chooser.h"
#include "games/game_database.h"
#include "games/game_db_fixture.h"
#include "games/sqlite_api.h"
#include "platform/ini_file.h"
#include "support/child_process.h"
#include "support/recorded_boxes.h"
#include "support/temp_program_folder.h"
#include "ui/game_list_view.h"
#include "ui/ip_address_edit.h"
#include "ui/screenshot.h"
#include "ui/ui_game_custom.h"
#include "ui/ui_game_process.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Collects the captions row by row, in the list's current order.
QStringList captions(const GameListView& list)
{
    QStringList texts;
    for (int row = 0; row < list.row_count(); ++row)
        texts << list.caption(row);
    return texts;
}

// Returns the first row whose caption matches exactly, or -1 when none does.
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
    // The zero timer fires at the next event processing, which is expected to happen inside the
    // editor opened by the command that follows. name and first_field are copied into the lambda;
    // the editor is captured by reference and must outlive the timer.
    QTimer::singleShot(0, &editor, [&editor, name, first_field] {
        editor.name_box()->setText(name);
        for (int part = 0; part < first_field.size(); ++part)
            editor.address_field(0)->part(part)->setText(first_field[part]);
        editor.RzBmpButton2Click();
    });
}

// Picks `path` in the program's file dialog once it is open (after `delay_ms`);
// `look` sees the dialog first.
void answer_file_dialog(const QString& path, std::function<void(QFileDialog&)> look = {}, int delay_ms = 0)
{
    // Only the first visible QFileDialog among the top-level widgets is answered; the look
    // callback sees it before anything is changed.
    QTimer::singleShot(delay_ms, [path, look] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            if (look)
                look(*dialog);
            // The dialog writes a chosen file into its name box only while the box has no focus.
            if (QWidget* focused = dialog->focusWidget())
                focused->clearFocus();
            dialog->selectFile(path);
            // A refusal of the dialog's own would wait for an answer: it fails the test instead.
            QTimer::singleShot(0, [] {
                for (QWidget* box : QApplication::topLevelWidgets())
                    if (auto* refusal = qobject_cast<QMessageBox*>(box); refusal && refusal->isVisible()) {
                        ADD_FAILURE() << "the file dialog refused: " << refusal->text().toStdString();
                        refusal->done(QMessageBox::Ok);
                    }
            });
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through its public base
            // A dialog still visible after accept did not take the path, so it is rejected and the
            // waiting command returns.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog took none of " << dialog->selectedFiles().join(", ").toStdString();
                dialog->reject();
            }
            return;
        }
        ADD_FAILURE() << "no file dialog open";
        // With no dialog found, the active modal widget is closed so the call waiting on it does
        // not block the test.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
}

QTreeWidgetItem* process_row(const Tfui_game_process& window, int pid)
{
    // Column 1 holds the pid as text. The exact match keeps pid 12 from matching 123.
    const QList<QTreeWidgetItem*> rows = window.process_list()->findItems(QString::number(pid), Qt::MatchExactly, 1);
    return rows.isEmpty() ? nullptr : rows.first();
}

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        // The library is loaded before the database is written with the default key. The database
        // unit starts only once game.db exists, and TearDown frees them in reverse order.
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
    // login.ini remembers the category web| and game 6, so the window must open on that category
    // and list its single game.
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
    // 27 tabs: index 0, then one per letter. The tests pick a letter's tab as its code minus '@',
    // so 'M' - '@' is 13.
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

    // The search matches a game's initials letter by letter; in net| the letters mssj find exactly
    // one game.
    window.search_box()->setText("mssj");
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("魔兽世界")});
    EXPECT_EQ(window.game_list()->subitems(0), (QStringList{"1", "net|"})) << "kept for the report view";

    // The M tab lists the category's games whose initial is M, in list order, for both Chinese and
    // Latin names.
    window.letter_tabs()->setCurrentIndex('M' - '@');
    EXPECT_EQ(captions(*window.game_list()),
              (QStringList{QStringLiteral("魔兽世界"), QStringLiteral("mario kart"), QStringLiteral("梦幻西游")}));
    window.letter_tabs()->setCurrentIndex('W' - '@');
    EXPECT_EQ(window.game_list()->row_count(), 0);

    ASSERT_TRUE(window.choose_category("pf|"));
    EXPECT_EQ(window.current_page(), window.platform_page());
    // A database category clears gameIsdefine, and the zdy| category sets it.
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
    // The tab and the search are set only to prove that switching category resets them both.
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

    // Selecting DotA and pressing OK stores its name and id in the context and writes its category
    // path, pf|zmr|, as gameType in login.ini.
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
    // A new editor and window per case, so each starts with no result and an empty gameName.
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
    // The custom category shows the custom page in report view and sets gameIsdefine.
    ASSERT_TRUE(window.choose_category("zdy|"));
    EXPECT_EQ(window.current_page(), window.custom_page());
    EXPECT_TRUE(g_context->gameIsdefine);
    EXPECT_TRUE(window.game_list()->is_report());

    // The answer is queued before the command opens the editor. The name is trimmed and the
    // address is kept as its network, 1.2.3.0.
    answer_editor(editor, QStringLiteral(" 我的游戏 "), {"1", "2", "3", "4"});
    window.lblNewGameClick();
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("我的游戏")});
    EXPECT_EQ(window.game_list()->subitems(0), (QStringList{QStringLiteral("IP 地址"), QStringLiteral("1.2.3.0")}));

    // With nothing selected, edit and delete only show their prompts and change nothing.
    window.lblEditGameClick();
    window.lblDeleteGameClick();
    EXPECT_EQ(boxes.shown, (QStringList{QStringLiteral("提示|请在列表中选中要编辑的游戏"), QStringLiteral("提示|请在列表中选中要删除的游戏")}));
    EXPECT_EQ(window.game_list()->row_count(), 1);

    window.game_list()->select_row(0);
    answer_editor(editor, QStringLiteral("改名的游戏"), {"9", "8", "7", "6"});
    // Editing opens the editor in edit mode and replaces the game's section in game.ini: the old
    // name's section is gone and the new one holds 9.8.7.0.
    window.lblEditGameClick();
    EXPECT_TRUE(editor.edit_mode());
    const platform::IniFile file(folder.file("user/alice/game.ini"));
    EXPECT_EQ(file.section_names(), std::vector<std::string>{"改名的游戏"});
    EXPECT_EQ(file.read_string("改名的游戏", "serverips", ""), "9.8.7.0");
    EXPECT_EQ(captions(*window.game_list()), QStringList{QStringLiteral("改名的游戏")});

    window.game_list()->select_row(0);
    // OK on a custom game puts its name and server list into the context.
    window.btnOkClick();
    EXPECT_EQ(g_context->gameName, "改名的游戏");
    EXPECT_EQ(g_context->gameServIPs, "9.8.7.0");

    // OK hid the window, so it is shown again before deleting.
    window.show();
    window.game_list()->select_row(0);
    // Deleting removes both the row and the game's section from game.ini.
    window.lblDeleteGameClick();
    EXPECT_EQ(window.game_list()->row_count(), 0);
    EXPECT_TRUE(platform::IniFile(folder.file("user/alice/game.ini")).section_names().empty());
    EXPECT_EQ(boxes.shown.size(), 2) << "deleting a selected game asks nothing";
}

// The selected game's program: a few executables, a folder and a text file
// in the test's folder, and one custom game beside the database's.
class GameProgramTest : public GameWindowTest {
protected:
    void SetUp() override
    {
        GameWindowTest::SetUp();
        // root is canonical, so paths built from it match the resolved paths the window stores.
        root = fs::canonical(folder.path()).string();
        folder.write_file("games/wow/Wow.exe", "#!/bin/sh\n");
        // Wow.exe is made executable so a file pick accepts it; readme.txt stays non-executable
        // for the refusal test.
        fs::permissions(root + "/games/wow/Wow.exe", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The link lets the file test check that a chosen link is stored as its target.
        fs::create_symlink(root + "/games/wow/Wow.exe", root + "/games/Wow-link");
        folder.write_file("games/readme.txt", "not a program\n");
        folder.write_file("user/alice/game.ini", "[我的游戏]\ngameName=我的游戏\nserverips=203.0.113.0\n");
    }

    // Reads game.program from the given section of the account's user.ini, or an empty string when
    // it is absent. A database game uses game/<id> and a custom game uses game/custom/<name>.
    std::string stored(const std::string& section) const
    {
        return platform::IniFile(folder.file("user/alice/user.ini")).read_string(section, "game.program", "");
    }

    std::string root;
};

TEST_F(GameProgramTest, AFileIsKeptResolvedInTheSectionOfTheSelectedGameAndShown)
{
    const struct {
        const char* category;
        QString game;
        std::string section;
    } cases[] = {
        {"pf|", QStringLiteral("DotA"), "game/4"},
        {"zdy|", QStringLiteral("我的游戏"), "game/custom/我的游戏"},
    };
    for (const auto& c : cases) {
        // user.ini is removed before each case, so section_names can show that only the chosen
        // game's section was written.
        fs::remove(folder.file("user/alice/user.ini"));
        Tfui_game_custom editor;
        Tfui_game window(editor);
        window.show();
        ASSERT_TRUE(window.choose_category(c.category));
        window.game_list()->select_row(row_of(*window.game_list(), c.game));
        EXPECT_EQ(window.program_label()->text(), QStringLiteral("未设置")) << c.section;

        answer_file_dialog(QString::fromStdString(root + "/games/Wow-link"));
        window.btnProgramFileClick();
        EXPECT_EQ(stored(c.section), root + "/games/wow/Wow.exe") << "the link resolved, as /proc/<pid>/exe shows it";
        EXPECT_EQ(platform::IniFile(folder.file("user/alice/user.ini")).section_names(), std::vector<std::string>{c.section});
        // The label shows only the file name and keeps the full resolved path as its tooltip.
        EXPECT_EQ(window.program_label()->text(), "Wow.exe") << c.section;
        EXPECT_EQ(window.program_label()->toolTip(), QString::fromStdString(root + "/games/wow/Wow.exe"));
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(", ").toStdString();
    }
}

TEST_F(GameProgramTest, EachGameShowsItsOwnProgramAndClearingForgetsOnlyThatOne)
{
    // Three games have stored programs and mario kart has none. The [alice] entry must survive the
    // clear below.
    folder.write_file("user/alice/user.ini",
                      "[alice]\nlogin.account=alice\n[game/1]\ngame.program=/opt/games/wow/Wow.exe\n"
                      "[game/3]\ngame.program=/opt/games/mhxy/my game.bin\n"
                      "[game/custom/我的游戏]\ngame.program=/home/alice/mine/mine.bin\n");
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("net|"));
    // With no game selected, the label shows the prompt instead of a program.
    EXPECT_EQ(window.program_label()->text(), QStringLiteral("请在列表中选中游戏"));
    // Without a selected game the commands say so, as the custom games' commands do.
    const std::string before = folder.read_file("user/alice/user.ini");
    window.btnProgramProcessClick();
    window.btnProgramFileClick();
    window.btnProgramClearClick();
    // Each of the three commands shows the same prompt, and user.ini stays byte for byte as it
    // was.
    EXPECT_EQ(boxes.shown, QStringList(3, QStringLiteral("提示|请在列表中选中游戏")));
    EXPECT_EQ(folder.read_file("user/alice/user.ini"), before);
    boxes.shown.clear();

    const struct {
        const char* category;
        QString game;
        QString shown;
        QString path;
    } selections[] = {
        {"net|", QStringLiteral("魔兽世界"), "Wow.exe", "/opt/games/wow/Wow.exe"},
        {"net|", QStringLiteral("mario kart"), QStringLiteral("未设置"), ""},
        {"net|", QStringLiteral("梦幻西游"), "my game.bin", "/opt/games/mhxy/my game.bin"},
        {"zdy|", QStringLiteral("我的游戏"), "mine.bin", "/home/alice/mine/mine.bin"},
        {"net|", QStringLiteral("魔兽世界"), "Wow.exe", "/opt/games/wow/Wow.exe"},
    };
    // The last selection returns to the first game, so the label must follow every selection
    // rather than keep the first.
    for (const auto& s : selections) {
        ASSERT_TRUE(window.choose_category(s.category));
        window.game_list()->select_row(row_of(*window.game_list(), s.game));
        EXPECT_EQ(window.program_label()->text(), s.shown) << s.game.toStdString();
        EXPECT_EQ(window.program_label()->toolTip(), s.path) << s.game.toStdString();
    }

    // Clear acts on the last selected game, section game/1. It leaves the other games' programs
    // and the [alice] entry in place.
    window.btnProgramClearClick();
    EXPECT_EQ(window.program_label()->text(), QStringLiteral("未设置"));
    EXPECT_EQ(stored("game/1"), "");
    EXPECT_EQ(stored("game/3"), "/opt/games/mhxy/my game.bin");
    EXPECT_EQ(stored("game/custom/我的游戏"), "/home/alice/mine/mine.bin");
    EXPECT_EQ(platform::IniFile(folder.file("user/alice/user.ini")).read_string("alice", "login.account", ""), "alice");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(", ").toStdString();
}

TEST_F(GameProgramTest, ARenamedCustomGameKeepsItsProgramAndADeletedOneLeavesNoneBehind)
{
    folder.write_file("user/alice/user.ini", "[game/custom/我的游戏]\ngame.program=/home/alice/mine/mine.bin\n");
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("zdy|"));
    window.game_list()->select_row(0);
    // Renaming moves the stored program from the old name's section to the new one.
    answer_editor(editor, QStringLiteral("改名的游戏"), {"203", "0", "113", "9"});
    window.lblEditGameClick();
    EXPECT_EQ(stored("game/custom/我的游戏"), "");
    EXPECT_EQ(stored("game/custom/改名的游戏"), "/home/alice/mine/mine.bin");
    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("改名的游戏")));
    EXPECT_EQ(window.program_label()->text(), "mine.bin");

    // Deleting drops the stored program too, so a game added again under the same name starts
    // unset.
    window.lblDeleteGameClick();
    EXPECT_EQ(stored("game/custom/改名的游戏"), "");
    answer_editor(editor, QStringLiteral("改名的游戏"), {"203", "0", "113", "9"});
    window.lblNewGameClick();
    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("改名的游戏")));
    EXPECT_EQ(window.program_label()->text(), QStringLiteral("未设置")) << "a new game of the old name starts without it";
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(", ").toStdString();
}

TEST_F(GameProgramTest, ARefusedChoiceSaysWhyAndKeepsTheStoredProgram)
{
    const std::string before = "[game/4]\ngame.program=/opt/games/dota/dota.bin\n";
    // A relative path, a missing file, a non-executable file and a folder are each refused with
    // their own message. The stored dota.bin and the label stay as they were.
    const struct {
        std::string path;
        QString message;
    } cases[] = {
        {"games/wow/Wow.exe", QStringLiteral("请选择游戏程序的完整路径")},
        {root + "/games/gone.exe", QStringLiteral("找不到所选的程序文件，请重新选择")},
        {root + "/games/readme.txt", QStringLiteral("所选文件不是可执行的程序，请重新选择")},
        {root + "/games/wow", QStringLiteral("所选文件不是可执行的程序，请重新选择")},
    };
    folder.write_file("user/alice/user.ini", before);
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("pf|"));
    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("DotA")));
    for (const auto& c : cases) {
        boxes.shown.clear();
        // choose_program_file is called directly, without a file dialog, so each refusal is
        // checked on its own.
        window.choose_program_file(QString::fromStdString(c.path));
        EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|") + c.message}) << c.path;
        EXPECT_EQ(folder.read_file("user/alice/user.ini"), before) << c.path;
        EXPECT_EQ(window.program_label()->text(), "dota.bin") << c.path;
    }
}

TEST_F(GameProgramTest, AFileThatCannotBeWrittenSaysSo)
{
    // A plain file at user/bob leaves no folder for bob's user.ini, so the save fails and the
    // label stays unset.
    folder.write_file("user/bob", "a file where the account's folder would be\n");
    g_context->account = "bob";
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("pf|"));
    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("DotA")));
    window.choose_program_file(QString::fromStdString(root + "/games/wow/Wow.exe"));
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|游戏程序保存失败")});
    EXPECT_EQ(window.program_label()->text(), QStringLiteral("未设置"));
}

TEST_F(GameProgramTest, TheProcessPickerListsARunningChildAndKeepsItsExecutable)
{
    ChildProcess child("/bin/sleep", {"30"});
    ASSERT_TRUE(child.wait_until_running_as("/bin/sleep", 10));
    // The executable is read from /proc/<pid>/exe; the picker must show this value in column 2 and
    // store it.
    const std::string executable = fs::read_symlink("/proc/" + std::to_string(child.pid()) + "/exe").string();
    folder.write_file("user/alice/user.ini", "[game/4]\ngame.program=/opt/games/dota/dota.bin\n");
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("pf|"));
    window.game_list()->select_row(row_of(*window.game_list(), QStringLiteral("DotA")));
    // The picker belongs to the window and is reused by each process command.
    Tfui_game_process& picker = *window.process_window();

    // Cancel keeps what was there.
    QTimer::singleShot(0, &picker, [&picker] { picker.btnCancelClick(); });
    window.btnProgramProcessClick();
    EXPECT_EQ(stored("game/4"), "/opt/games/dota/dota.bin");

    bool stayed_open_without_a_row = false;
    // The timer runs while the picker is open. OK without a row must leave it open; then the
    // child's row is selected and OK accepts it.
    QTimer::singleShot(0, &picker, [&picker, &child, &executable, &stayed_open_without_a_row] {
        picker.btnOkClick();
        stayed_open_without_a_row = picker.isVisible();
        QTreeWidgetItem* row = process_row(picker, child.pid());
        if (!row) {
            ADD_FAILURE() << "the child is not listed";
            picker.btnCancelClick();
            return;
        }
        EXPECT_EQ(row->text(0), "sleep");
        EXPECT_EQ(row->text(2), QString::fromStdString(executable));
        picker.process_list()->setCurrentItem(row);
        picker.btnOkClick();
    });
    window.btnProgramProcessClick();
    EXPECT_TRUE(stayed_open_without_a_row);
    // The picked executable replaces the stored dota.bin, and the label shows the process name.
    EXPECT_EQ(stored("game/4"), executable);
    EXPECT_EQ(window.program_label()->text(), "sleep");
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(", ").toStdString();
}

TEST_F(GameWindowTest, TheProcessPickerClosesAsTheOtherWindowsAndTakesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Tfui_game_process&)> close;
        int expected_result;
    };
    const Case cases[] = {
        {"the close button", [](Tfui_game_process& window) { window.btncloseClick(); }, kCloseResult},
        {"Escape",
         [](Tfui_game_process& window) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&window, &escape);
         },
         kCloseResult},
        {"the cancel button", [](Tfui_game_process& window) { window.btnCancelClick(); }, QDialog::Rejected},
    };
    ChildProcess child("/bin/sleep", {"30"});
    ASSERT_TRUE(child.wait_until_running_as("/bin/sleep", 10));
    // A new picker per case, each with the child's row selected. No way out leaves a chosen
    // executable, and only cancel gives Rejected.
    for (const Case& c : cases) {
        Tfui_game_process window;
        window.show();
        QTreeWidgetItem* row = process_row(window, child.pid());
        ASSERT_NE(row, nullptr);
        window.process_list()->setCurrentItem(row);
        c.close(window);
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(window.result(), c.expected_result) << c.name;
        EXPECT_EQ(window.chosen_executable(), "") << c.name;
    }
}

// Screenshots of the game window listing a category (the shipped database),
// of the custom-game editor, and of the window listing the user's own games.
class GameWindowShots : public GameWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(GameWindowShots, ListsACategoryAndEditsACustomGame)
{
    // The built game.db replaces the sample database, so net| lists over 100 games.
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

    // Edit mode fills the editor with two networks for its screenshot.
    g_context->gameCustomEdit = true;
    g_context->gameCustomName = "我的游戏";
    g_context->gameServIPs = "203.0.113.0,198.51.100.0";
    editor.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑游戏"));
    save_screenshot(editor, "game-custom.png");

    editor.hide();
    // game.ini is written before choosing zdy|, so the custom list reads exactly one game.
    folder.write_file("user/alice/game.ini", "[我的游戏]\ngameName=我的游戏\nserverips=203.0.113.0,198.51.100.0\n");
    ASSERT_TRUE(window.choose_category("zdy|"));
    EXPECT_EQ(window.game_list()->row_count(), 1);
    QCoreApplication::processEvents();
    save_screenshot(window, "game-window-custom.png");
}

// Screenshots of the game window showing a database game's program, of the
// program's file dialog, and of the process picker with a running child.
TEST_P(GameWindowShots, ShowTheChosenGamesProgramAndItsPickers)
{
    folder.copy_from_build("game.db");
    g_context->versionType = static_cast<uint8_t>(GetParam());
    const std::string root = fs::canonical(folder.path()).string();
    folder.write_file("games/World of Warcraft/Wow.exe", "#!/bin/sh\n");
    // Owner permissions alone make the file executable for the user running the test.
    fs::permissions(root + "/games/World of Warcraft/Wow.exe", fs::perms::owner_all);
    Tfui_game_custom editor;
    Tfui_game window(editor);
    window.show();
    ASSERT_TRUE(window.choose_category("net|"));
    window.game_list()->select_row(0);

    const QString program = QString::fromStdString(root + "/games/World of Warcraft/Wow.exe");
    answer_file_dialog(program);
    window.btnProgramFileClick();
    EXPECT_EQ(window.program_label()->text(), "Wow.exe");
    // Opened again, the dialog shows the folder of the program kept.
    answer_file_dialog(
        program, [](QFileDialog& dialog) { save_screenshot(dialog, "game-program-file.png"); }, 300);
    window.btnProgramFileClick();
    EXPECT_EQ(window.program_label()->toolTip(), program);
    QCoreApplication::processEvents();
    save_screenshot(window, "game-window-program.png");

    ChildProcess child("/bin/sleep", {"30"});
    ASSERT_TRUE(child.wait_until_running_as("/bin/sleep", 10));
    Tfui_game_process& picker = *window.process_window();
    picker.set_owner(&window);
    picker.show();
    QTreeWidgetItem* row = process_row(picker, child.pid());
    ASSERT_NE(row, nullptr);
    picker.process_list()->setCurrentItem(row);
    picker.process_list()->scrollToItem(row);
    QCoreApplication::processEvents();
    save_screenshot(picker, "game-process.png");
    picker.hide();
}

// Only edition 1 is instantiated, so each screenshot test runs once.
INSTANTIATE_TEST_SUITE_P(Editions, GameWindowShots, ::testing::Values(1));

}  // namespace
