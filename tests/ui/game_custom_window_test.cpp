// The custom-game editor offscreen: the four address fields, OK, and the
// edit mode.
#include "ui/ui_game_custom.h"

#include "core/kzr_global_context.h"
#include "support/recorded_boxes.h"
#include "support/temp_program_folder.h"
#include "ui/ip_address_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

class GameCustomWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
    }
    void TearDown() override { kzr_global_context_free(); }

    // Sets each part's text directly, without key events. An empty list leaves the field exactly
    // as it was.
    void type_address(int field, const QStringList& numbers)
    {
        for (int part = 0; part < numbers.size(); ++part)
            editor.address_field(field)->part(part)->setText(numbers[part]);
    }
    // Always reads all four parts, so blank parts show up as empty strings.
    QStringList field_texts(int field) const
    {
        QStringList texts;
        for (int part = 0; part < 4; ++part)
            texts << editor.address_field(field)->part(part)->text();
        return texts;
    }

    TempProgramFolder folder;
    RecordedBoxes boxes;
    Tfui_game_custom editor;
};

TEST_F(GameCustomWindowTest, OkKeepsTheNetworkOfEachFilledFieldInFieldOrder)
{
    const struct {
        std::vector<QStringList> fields;
        const char* list;
    } cases[] = {
        {{{"1", "2", "3", "4"}}, "1.2.3.0"},
        {{{}, {"5", "6", "7", "8"}}, "5.6.7.0"},
        {{{"1", "2", "3", "4"}, {}, {"9", "9", "9", "1"}, {"10", "0", "0", "1"}}, "1.2.3.0,9.9.9.0,10.0.0.0"},
    };
    for (const auto& c : cases) {
        editor.show();
        // Spaces around the name are trimmed before it is stored in gameCustomName.
        editor.name_box()->setText("  Game  ");
        for (size_t field = 0; field < c.fields.size(); ++field)
            type_address(static_cast<int>(field), c.fields[field]);
        editor.RzBmpButton2Click();
        EXPECT_FALSE(editor.isVisible()) << c.list;
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        EXPECT_EQ(g_context->gameServIPs, c.list);
        EXPECT_EQ(g_context->gameCustomName, "Game");
    }
    // No valid case may raise a message box.
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(GameCustomWindowTest, WithoutAnAddressTheEditorSaysSoAndStaysOpen)
{
    g_context->gameServIPs = "kept";
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("新增游戏"));
    EXPECT_EQ(editor.size(), QSize(380, 300));
    // An all-zero address counts as no address at all, so OK is refused and gameServIPs keeps its
    // old value.
    type_address(1, {"0", "0", "0", "0"});
    editor.RzBmpButton2Click();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|您输入的ip是无效的，请重新输入")});
    EXPECT_EQ(g_context->gameServIPs, "kept");
}

// Types `text` a key at a time into whichever number has the focus, as a user does.
void type_keys(QWidget& window, const QString& text)
{
    for (const QChar character : text) {
        // The focus is read before each key, so when a part hands the focus on, the next key goes
        // to the following part.
        QWidget* focused = window.focusWidget();
        ASSERT_NE(focused, nullptr);
        // Only digits and '.' are mapped to keys, and each event also carries the character as
        // text. For example, '7' becomes Qt::Key_0 + 7.
        const int key = character == QLatin1Char('.') ? int(Qt::Key_Period) : int(Qt::Key_0) + character.digitValue();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(focused, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(focused, &release);
    }
}

TEST_F(GameCustomWindowTest, AnAddressTypedThroughLandsInItsFourNumbers)
{
    const struct {
        const char* typed;
        QStringList numbers;
        const char* list;
    } cases[] = {
        // A dot right after a third digit moved on is that move, not another one.
        {"185.12.214.20", {"185", "12", "214", "20"}, "185.12.214.0"},
        {"1.2.3.4", {"1", "2", "3", "4"}, "1.2.3.0"},
        {"10.100.200.1", {"10", "100", "200", "1"}, "10.100.200.0"},
        {"192.168.100.255", {"192", "168", "100", "255"}, "192.168.100.0"},
        // Without dots the third digit alone moves on.
        {"192168100255", {"192", "168", "100", "255"}, "192.168.100.0"},
    };
    for (const auto& c : cases) {
        editor.show();
        // Activating the window and running events lets the focus set on the first part take
        // effect before any key is sent.
        editor.activateWindow();
        QCoreApplication::processEvents();
        editor.name_box()->setText(QStringLiteral("Game"));
        editor.address_field(0)->part(0)->setFocus();
        type_keys(editor, QString::fromLatin1(c.typed));
        EXPECT_EQ(field_texts(0), c.numbers) << c.typed;
        editor.RzBmpButton2Click();
        EXPECT_EQ(g_context->gameServIPs, c.list) << c.typed;
    }
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(GameCustomWindowTest, AnAddressWithANumberMissingIsRefusedAndNothingIsKept)
{
    // Each case has one field with some, but not all four, parts filled. One such field refuses OK
    // even when the other fields are complete.
    const std::vector<QStringList> fields[] = {
        {{"185", "", "12", "214"}},
        {{"1", "2", "3", "4"}, {"5", "6", "", ""}},
        {{}, {}, {}, {"", "", "", "9"}},
    };
    for (const auto& c : fields) {
        boxes.shown.clear();
        g_context->gameServIPs = "kept";
        editor.show();
        for (size_t field = 0; field < c.size(); ++field)
            type_address(static_cast<int>(field), c[field]);
        editor.RzBmpButton2Click();
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|您输入的ip是无效的，请重新输入")});
        EXPECT_EQ(g_context->gameServIPs, "kept");
        // Cancel closes the editor, so the next case's show starts afresh.
        editor.RzBmpButton1Click();
    }
}

TEST_F(GameCustomWindowTest, EditModeFillsTheFieldsFromTheListAndEmptiesTheRest)
{
    // All four fields are first filled and accepted, so the cases below prove that edit mode
    // empties the fields beyond the list.
    editor.show();
    for (int field = 0; field < 4; ++field)
        type_address(field, {"1", "1", "1", QString::number(field)});
    editor.RzBmpButton2Click();

    const struct {
        const char* list;
        std::vector<QStringList> fields;
    } cases[] = {
        {"1.2.3.0, 4.5.6.0", {{"1", "2", "3", "0"}, {"4", "5", "6", "0"}, {"", "", "", ""}, {"", "", "", ""}}},
        {"1.1.1.0,2.2.2.0,3.3.3.0,4.4.4.0,5.5.5.0",
         {{"1", "1", "1", "0"}, {"2", "2", "2", "0"}, {"3", "3", "3", "0"}, {"4", "4", "4", "0"}}},
    };
    // With gameCustomEdit set, showing loads the name and up to four networks from gameServIPs. A
    // space after a comma is accepted, a fifth entry is dropped, and unused fields are emptied.
    for (const auto& c : cases) {
        g_context->gameCustomEdit = true;
        g_context->gameCustomName = "Old";
        g_context->gameServIPs = c.list;
        editor.show();
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑游戏"));
        EXPECT_FALSE(g_context->gameCustomEdit) << "the flag is taken once";
        EXPECT_EQ(editor.name_box()->text(), QStringLiteral("Old"));
        for (int field = 0; field < 4; ++field)
            EXPECT_EQ(field_texts(field), c.fields[static_cast<size_t>(field)]) << c.list << " field " << field;
        editor.RzBmpButton1Click();
        EXPECT_EQ(editor.result(), QDialog::Rejected);
    }
    // Once the edit flag has been consumed, the next showing is a new game with blank fields; the
    // close button then gives kCloseResult.
    editor.show();
    EXPECT_EQ(editor.name_box()->text(), QString()) << "a new game starts empty";
    EXPECT_TRUE(editor.address_field(0)->is_blank());
    editor.RzBmpButton3Click();
    EXPECT_EQ(editor.result(), kCloseResult);
}

TEST_F(GameCustomWindowTest, EscapeAndTheWindowManagersCloseCloseAsTheCloseButtonAndKeepNothing)
{
    struct Case {
        const char* name;
        std::function<void()> close;
        int expected_result;
    };
    const Case cases[] = {
        {"the close button", [this] { editor.RzBmpButton3Click(); }, kCloseResult},
        {"Escape",
         [this] {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&editor, &escape);
         },
         kCloseResult},
        {"the window manager's close", [this] { editor.close(); }, kCloseResult},
        {"the cancel button", [this] { editor.RzBmpButton1Click(); }, QDialog::Rejected},
    };
    // Each way out is tried after an address has been typed. Only cancel gives Rejected, and none
    // of them changes gameServIPs.
    for (const Case& c : cases) {
        g_context->gameServIPs = "kept";
        editor.show();
        type_address(0, {"10", "1", "2", "3"});
        c.close();
        EXPECT_FALSE(editor.isVisible()) << c.name;
        EXPECT_EQ(editor.result(), c.expected_result) << c.name;
        EXPECT_EQ(g_context->gameServIPs, "kept") << c.name;
    }
}

}  // namespace
