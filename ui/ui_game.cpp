/*
 * Lets the user choose a game. A category tree sits on the left, with a letter tab bar, a search
 * box and a list whose rows all come from a GameChooser; the chooser also decides which page sits
 * above the list and whether the chosen row is accepted. Every row carries an index into the
 * chooser. The program commands and the custom-game commands turn the selected index into a
 * settings section or a custom game, write to the account's files, then redraw the list or the
 * program line. New and edited custom games go through the editor window passed in, with values
 * exchanged through gameCustomEdit, gameCustomName and gameServIPs in the global context.
 */
#include "ui/ui_game.h"

#include "core/kzr_global_context.h"
#include "games/custom_games.h"
#include "games/game_categories.h"
#include "games/game_chooser.h"
#include "games/game_program.h"
#include "games/game_program_pick.h"
#include "ui/game_list_view.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/ui_game_custom.h"
#include "ui/ui_game_process.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Passed to skin_folder, so the window takes that edition's skin whichever edition is running.
constexpr int kGameEdition = 1;
// The item data role that holds each tree node's category tag; the display text holds the name.
constexpr int kTagRole = Qt::UserRole + 1;
const QString kNoGameSelected = QStringLiteral("请在列表中选中游戏");

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QStringList qt_list(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << qt(text);
    return list;
}

QString tag_of(const QTreeWidgetItem* node)
{
    return node->data(0, kTagRole).toString();
}

// The first node, in tree order, whose tag is `tag`.
QTreeWidgetItem* find_node(QTreeWidget* tree, const QString& tag)
{
    // QTreeWidgetItemIterator visits each parent before its children, from top to bottom, so
    // nested nodes are searched too.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (tag_of(*it) == tag)
            return *it;
    return nullptr;
}

QString refusal_of(ProgramFileCheck check)
{
    switch (check) {
    case ProgramFileCheck::not_absolute: return QStringLiteral("请选择游戏程序的完整路径");
    case ProgramFileCheck::missing: return QStringLiteral("找不到所选的程序文件，请重新选择");
    case ProgramFileCheck::not_executable: return QStringLiteral("所选文件不是可执行的程序，请重新选择");
    case ProgramFileCheck::usable: break;
    }
    // usable is not a refusal and gives an empty text, and store_program never shows it.
    return {};
}

// Paths are the kernel's bytes, converted as Qt converts file names.
QString shown_path(const std::string& path)
{
    // choose_program_file encodes with QFile::encodeName, so a path chosen in the dialog and shown
    // again comes back as the same text.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Qt's own file dialog, so it looks the same on every desktop: Chinese texts,
// no detail columns (their captions would be untranslated), the game
// edition's colours.
void set_up_program_dialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.setNameFilter(QStringLiteral("所有文件 (*)"));
    // The sidebar holds only the home folder and the file system root.
    dialog.setSidebarUrls({QUrl::fromLocalFile(QDir::homePath()), QUrl::fromLocalFile(QDir::rootPath())});
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // These colours are fixed and do not follow the edition.
    dialog.setStyleSheet(QStringLiteral("QFileDialog { background: #1e2024; }"
                                        "QFileDialog QPushButton { color: #ececec; background: #383b42;"
                                        " border: 1px solid #565b64; border-radius: 3px; padding: 4px 16px; }"
                                        "QFileDialog QPushButton:hover, QFileDialog QPushButton:focus { border-color: #ff9800; }"
                                        "QFileDialog QPushButton:disabled { color: #80848c; }"));
}

}  // namespace

Tfui_game::Tfui_game(Tfui_game_custom& editor, QWidget* parent)
    : SkinnedWindow(parent)
    , m_editor(editor)
    , tv1(new QTreeWidget(this))
    , lv1(new GameListView(this))
    , lblFind(new QLabel(QStringLiteral("查找游戏"), this))
    , edt1(new QLineEdit(this))
    , lblHint(new QLabel(QStringLiteral("仅支持拼音首字母查询，如果魔兽世界只需输入mssj"), this))
    , pgc1(new QStackedWidget(this))
    , tbc1(new QWidget(pgc1))
    , rztbcntrl1(new QTabBar(tbc1))
    , tbc2(new QWidget(pgc1))
    , lblPlatform(new QLabel(QStringLiteral("平台游戏"), tbc2))
    , tbc3(new QWidget(pgc1))
    , lblProgram(new QLabel(QStringLiteral("游戏程序："), this))
    , lblProgramFile(new QLabel(this))
    , btnProgramProcess(new PictureButton(this))
    , btnProgramFile(new PictureButton(this))
    , btnProgramClear(new PictureButton(this))
    , m_process_window(new Tfui_game_process(this))
    , btnOk(new PictureButton(this))
    , btnCancel(new PictureButton(this))
    , btnclose(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("选择游戏"));
    resize(640, 460);
    tv1->setHeaderHidden(true);
    edt1->setPlaceholderText(QStringLiteral("输入首字母查询"));
    rztbcntrl1->addTab(QStringLiteral("全部"));
    // Tab 0 shows all games and tabs 1 to 26 show the letters A to Z, so the index passed to
    // letter_rows is 1 for A and 26 for Z.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        rztbcntrl1->addTab(QString(QChar(letter)));
    rztbcntrl1->setExpanding(false);
    rztbcntrl1->setUsesScrollButtons(false);
    rztbcntrl1->setDrawBase(false);
    // Page order in the stack: tbc1 holds the letter tabs, tbc2 the platform caption and tbc3 the
    // custom-game commands. show_page switches between them.
    pgc1->addWidget(tbc1);
    pgc1->addWidget(tbc2);
    pgc1->addWidget(tbc3);
    // The commands sit 150 pixels apart. The order of these calls is the order in which load_skin
    // pairs them with gameadd, gameedit and gamedel.
    add_command(tbc3, 0, QStringLiteral("新增游戏"), &Tfui_game::lblNewGameClick);
    add_command(tbc3, 150, QStringLiteral("编辑游戏"), &Tfui_game::lblEditGameClick);
    add_command(tbc3, 300, QStringLiteral("删除游戏"), &Tfui_game::lblDeleteGameClick);
    btnProgramProcess->setText(QStringLiteral("进程"));
    btnProgramProcess->setToolTip(QStringLiteral("在运行中的进程里选择游戏程序"));
    btnProgramFile->setText(QStringLiteral("文件"));
    btnProgramFile->setToolTip(QStringLiteral("选择游戏的程序文件"));
    btnProgramClear->setText(QStringLiteral("清除"));
    btnProgramClear->setToolTip(QStringLiteral("清除游戏程序"));
    btnOk->setText(QStringLiteral("确定"));
    btnCancel->setText(QStringLiteral("取消"));
    btnclose->setText(QStringLiteral("×"));

    connect(tv1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { tv1Change(node); });
    connect(rztbcntrl1, &QTabBar::currentChanged, this, &Tfui_game::rztbcntrl1Change);
    connect(edt1, &QLineEdit::textChanged, this, &Tfui_game::edt1Change);
    connect(lv1, &GameListView::row_double_clicked, this, &Tfui_game::lv1DblClick);
    connect(lv1, &GameListView::selection_changed, this, &Tfui_game::show_program);
    connect(btnProgramProcess, &QAbstractButton::clicked, this, &Tfui_game::btnProgramProcessClick);
    connect(btnProgramFile, &QAbstractButton::clicked, this, &Tfui_game::btnProgramFileClick);
    connect(btnProgramClear, &QAbstractButton::clicked, this, &Tfui_game::btnProgramClearClick);
    connect(btnOk, &QAbstractButton::clicked, this, &Tfui_game::btnOkClick);
    connect(btnCancel, &QAbstractButton::clicked, this, &Tfui_game::btnCancelClick);
    connect(btnclose, &QAbstractButton::clicked, this, &Tfui_game::btncloseClick);
    setStyleSheet(game_window_style_sheet());
    lblHint->setObjectName(QStringLiteral("hint"));
    place_controls();
    // Builds the chooser and the tree. The rows come later, when the first show selects a
    // category.
    FormCreate();
}

Tfui_game::~Tfui_game() = default;

void Tfui_game::add_command(QWidget* page, int left, const QString& text, void (Tfui_game::*handler)())
{
    auto* button = new PictureButton(page);
    // The button shows the first two characters of the text and the link beside it shows the whole
    // text; both run the same handler.
    button->setText(text.left(2));
    button->setGeometry(left, 2, 56, 24);
    auto* link = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#ff9800\">%1</a>").arg(text), page);
    link->setGeometry(left + 62, 6, 80, 18);
    link->setCursor(Qt::PointingHandCursor);
    connect(button, &QAbstractButton::clicked, this, handler);
    connect(link, &QLabel::linkActivated, this, handler);
    m_command_buttons.push_back(button);
}

void Tfui_game::FormCreate()
{
    // The chooser is made before the tree is filled, because tv1Change calls into it as soon as a
    // node becomes current.
    m_chooser = std::make_unique<GameChooser>();
    build_tree();
}

// A category with a parent goes below the first node of its parent's tag,
// and is left out when there is none.
void Tfui_game::build_tree()
{
    for (const Tgame_category& category : game_categories()) {
        QTreeWidgetItem* node = nullptr;
        // A root needs both an empty parent tag and level 0. A category listed before its parent
        // finds no node yet, so the order of game_categories() matters.
        if (!category.parent.empty() || category.level != 0) {
            QTreeWidgetItem* parent = find_node(tv1, qt(category.parent));
            if (!parent)
                continue;
            node = new QTreeWidgetItem(parent);
        } else {
            node = new QTreeWidgetItem(tv1);
        }
        node->setText(0, qt(category.name));
        node->setData(0, kTagRole, qt(category.tag));
    }
    tv1->expandAll();
}

void Tfui_game::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    FormShow();
}

void Tfui_game::FormShow()
{
    // The skin is loaded first, so the window has its size and position before any rows appear.
    load_skin();
    // The window opens on the category of the last game chosen.
    if (!tv1->currentItem())
        choose_category(qt(m_chooser->category()));
}

void Tfui_game::load_skin()
{
    SkinLoader skin(skin_folder(kGameEdition));
    // apply_shape fixes the window to the size of game.gif, replacing the 640×460 set in the
    // constructor.
    apply_shape(skin.picture(QStringLiteral("game.gif")));
    btnOk->load_pictures(skin, QStringLiteral("dialok"));
    btnCancel->load_pictures(skin, QStringLiteral("dialcancel"));
    btnclose->load_pictures(skin, QStringLiteral("dialclose"));
    const QStringList commands{QStringLiteral("gameadd"), QStringLiteral("gameedit"), QStringLiteral("gamedel")};
    // Walks the buttons in the order add_command made them, pairing each one with the picture name
    // at the same index.
    for (size_t index = 0; index < m_command_buttons.size(); ++index)
        m_command_buttons[index]->load_pictures(skin, commands[static_cast<qsizetype>(index)]);
    btnProgramProcess->load_pictures(skin, QStringLiteral("gameproc"));
    btnProgramFile->load_pictures(skin, QStringLiteral("gamefile"));
    btnProgramClear->load_pictures(skin, QStringLiteral("gameclear"));
    // Centred on the owner once the size is fixed, or on the screen when no owner is shown.
    centre_on_owner();
    report_missing(skin);
}

// Positions on the skin picture (see data/skins/README.md): the body panel
// is (10, 40, 620, 366), the footer slots (458, 424) and (548, 424), the
// program's buttons (448, 374), (508, 374) and (568, 374).
void Tfui_game::place_controls()
{
    tv1->setGeometry(16, 46, 150, 354);
    lblFind->setGeometry(176, 48, 56, 24);
    edt1->setGeometry(236, 48, 160, 24);
    lblHint->setGeometry(404, 48, 220, 24);
    lblHint->setWordWrap(true);
    // The page stack is only a strip 28 pixels high; the list under it is a separate control
    // shared by every page.
    pgc1->setGeometry(176, 78, 448, 28);
    rztbcntrl1->setGeometry(0, 2, 448, 24);
    lblPlatform->setGeometry(0, 4, 200, 20);
    lv1->setGeometry(176, 110, 448, 258);
    lblProgram->setGeometry(176, 374, 64, 24);
    lblProgramFile->setGeometry(240, 374, 202, 24);
    btnProgramProcess->setGeometry(448, 374, 56, 24);
    btnProgramFile->setGeometry(508, 374, 56, 24);
    btnProgramClear->setGeometry(568, 374, 56, 24);
    btnOk->setGeometry(458, 424, 80, 28);
    btnCancel->setGeometry(548, 424, 80, 28);
    btnclose->setGeometry(608, 4, 28, 22);
}

bool Tfui_game::choose_category(const QString& tag)
{
    QTreeWidgetItem* node = find_node(tv1, tag);
    if (!node)
        return false;
    // setCurrentItem on a node that is already current emits no currentItemChanged, so the rows
    // are refreshed by calling tv1Change directly.
    if (tv1->currentItem() == node)
        tv1Change(node);
    else
        tv1->setCurrentItem(node);
    return true;
}

QWidget* Tfui_game::current_page() const
{
    return pgc1->currentWidget();
}

void Tfui_game::show_page(GamePage page)
{
    switch (page) {
    case GamePage::letters:
        pgc1->setCurrentWidget(tbc1);
        lv1->set_report(false);
        break;
    case GamePage::custom:
        pgc1->setCurrentWidget(tbc3);
        lv1->set_report(true);
        // The columns are set only on the first visit to the custom page; later visits find three
        // columns and leave them alone.
        if (lv1->column_count() < 3)
            lv1->set_columns({QStringLiteral("游戏名字"), QStringLiteral("方式"), QStringLiteral("详情")}, {100, 80, 250});
        break;
    case GamePage::platform:
        pgc1->setCurrentWidget(tbc2);
        lv1->set_report(false);
        break;
    }
}

void Tfui_game::show_rows(const std::vector<GameListRow>& rows)
{
    // Each row keeps row.index, which selected_value later returns as the chooser's index. The
    // clear removes the selection, so the program line is redrawn afterwards.
    lv1->clear_rows();
    for (const GameListRow& row : rows)
        lv1->add_row(qt(row.caption), qt_list(row.subitems), row.index);
    show_program();
}

void Tfui_game::tv1Change(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // A new category starts with no letter and no search of the last view.
    {
        // Blocked so that resetting the tab and clearing the search do not call rztbcntrl1Change
        // or edt1Change, which would replace the category's rows with letter or search rows.
        const QSignalBlocker tabs(rztbcntrl1), search(edt1);
        rztbcntrl1->setCurrentIndex(0);
        edt1->clear();
    }
    std::vector<GameListRow> rows;
    // The chooser fills the rows and names the page for the category. The page is set first, so
    // the list's mode and columns are in place before the rows are added.
    const GamePage page = m_chooser->choose_category(tag_of(node).toStdString(), rows);
    show_page(page);
    show_rows(rows);
}

void Tfui_game::rztbcntrl1Change(int index)
{
    // A letter tab or a search replaces the rows but keeps the current category and page.
    show_rows(m_chooser->letter_rows(index));
}

void Tfui_game::edt1Change(const QString& text)
{
    show_rows(m_chooser->search_rows(text.toStdString()));
}

void Tfui_game::btnOkClick()
{
    const auto selected = lv1->selected_value();
    // The window stays open when nothing is selected or when the chooser refuses the row.
    if (!selected || !m_chooser->choose(static_cast<size_t>(*selected)))
        return;
    accept();
}

void Tfui_game::lv1DblClick()
{
    btnOkClick();
}

void Tfui_game::btnCancelClick()
{
    done(QDialog::Rejected);
}

void Tfui_game::btncloseClick()
{
    // Ends with kCloseResult, whereas Cancel ends with QDialog::Rejected.
    done(kCloseResult);
}

// Escape and the window manager's close end here: they close as the close button does.
void Tfui_game::reject()
{
    btncloseClick();
}

void Tfui_game::kzr_game_define_update_lv()
{
    show_rows(m_chooser->reload_custom_games());
}

void Tfui_game::lblNewGameClick()
{
    // false marks a new game. After the editor is accepted, the name and server addresses are read
    // from gameCustomName and gameServIPs.
    g_context->gameCustomEdit = false;
    m_editor.set_owner(this);
    // When the editor is cancelled, nothing is written and the list is not reloaded.
    if (m_editor.exec() != QDialog::Accepted)
        return;
    if (!write_custom_game(g_context->account, {g_context->gameCustomName, g_context->gameServIPs}))
        show_information(this, QStringLiteral("提示"), QStringLiteral("自定义游戏保存失败"));
    // The list is reloaded whether or not the write succeeded.
    kzr_game_define_update_lv();
}

void Tfui_game::lblEditGameClick()
{
    const auto selected = lv1->selected_value();
    // The selected value is used as an index into custom_games(), so any value at or past its size
    // is refused, just like no selection.
    if (!selected || *selected >= m_chooser->custom_games().size()) {
        show_information(this, QStringLiteral("提示"), QStringLiteral("请在列表中选中要编辑的游戏"));
        return;
    }
    // A copy, so the old name survives both the editor's changes to the context and the reload of
    // the custom games.
    const Tgame_define game = m_chooser->custom_games()[*selected];
    g_context->gameCustomEdit = true;
    g_context->gameCustomName = game.name;
    g_context->gameServIPs = game.serverips;
    m_editor.set_owner(this);
    if (m_editor.exec() != QDialog::Accepted)
        return;
    const std::string& account = g_context->account;
    // The old name is passed as well, so the entry is replaced rather than added. Only when that
    // succeeds is the program moved, e.g. from the section of game A to the section of its new
    // name B.
    if (!write_custom_game(account, {g_context->gameCustomName, g_context->gameServIPs}, game.name))
        show_information(this, QStringLiteral("提示"), QStringLiteral("自定义游戏保存失败"));
    else if (!move_game_program(account, custom_game_program_section(game.name), custom_game_program_section(g_context->gameCustomName)))
        show_information(this, QStringLiteral("提示"), QStringLiteral("游戏程序保存失败"));
    kzr_game_define_update_lv();
}

void Tfui_game::lblDeleteGameClick()
{
    const auto selected = lv1->selected_value();
    if (!selected || *selected >= m_chooser->custom_games().size()) {
        // The question only tells; its answer changes nothing.
        ask_yes_no(this, QStringLiteral("提示"), QStringLiteral("请在列表中选中要删除的游戏"));
        return;
    }
    // A later game of the same name starts without this one's program.
    const std::string name = m_chooser->custom_games()[*selected].name;
    // The program section is erased only when the game itself was erased.
    if (erase_custom_game(g_context->account, name))
        erase_game_program(g_context->account, custom_game_program_section(name));
    kzr_game_define_update_lv();
}

std::string Tfui_game::selected_program_section() const
{
    const auto selected = lv1->selected_value();
    // Empty when no row is selected; callers treat any empty section as no game.
    return selected ? m_chooser->program_section(static_cast<size_t>(*selected)) : std::string();
}

// The section of the selected game for a program command; without a
// selected game the user is told, and it is empty.
std::string Tfui_game::commanded_program_section()
{
    std::string section = selected_program_section();
    if (section.empty())
        show_information(this, QStringLiteral("提示"), kNoGameSelected);
    return section;
}

// The selected game's program by its file name, the whole path in the tip.
void Tfui_game::show_program()
{
    const std::string section = selected_program_section();
    // The file is read only for a selected game. The tooltip then shows the whole path, or nothing
    // when no program is set.
    const std::string program = section.empty() ? std::string() : read_game_program(g_context->account, section);
    if (section.empty())
        lblProgramFile->setText(kNoGameSelected);
    else if (program.empty())
        lblProgramFile->setText(QStringLiteral("未设置"));
    else
        lblProgramFile->setText(QFileInfo(shown_path(program)).fileName());
    lblProgramFile->setToolTip(shown_path(program));
}

void Tfui_game::store_program(const std::string& section, std::string_view chosen)
{
    const ProgramFile file = resolve_program_file(chosen);
    // Anything other than usable is refused with its own message and nothing is saved; for
    // example, a relative path gets the not_absolute text.
    if (file.check != ProgramFileCheck::usable) {
        show_information(this, QStringLiteral("提示"), refusal_of(file.check));
        return;
    }
    if (save_game_program(g_context->account, section, file.path) != GameProgramResult::saved)
        show_information(this, QStringLiteral("提示"), QStringLiteral("游戏程序保存失败"));
    // Redrawn after a failed save too, so the line shows what read_game_program returns now.
    show_program();
}

void Tfui_game::btnProgramProcessClick()
{
    const std::string section = commanded_program_section();
    // The section is fetched first, so the process window never opens without a selected game.
    if (section.empty())
        return;
    m_process_window->set_owner(this);
    if (m_process_window->exec() != QDialog::Accepted)
        return;
    store_program(section, m_process_window->chosen_executable());
}

// The dialog opens in the folder of the program kept so far, else at home.
void Tfui_game::btnProgramFileClick()
{
    const std::string section = commanded_program_section();
    if (section.empty())
        return;
    const std::string program = read_game_program(g_context->account, section);
    QFileDialog dialog(this, QStringLiteral("选择游戏程序"),
                       program.empty() ? QDir::homePath() : QFileInfo(shown_path(program)).absolutePath());
    set_up_program_dialog(dialog);
    // Cancelling, or accepting with no file, leaves the stored program unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    choose_program_file(dialog.selectedFiles().first());
}

void Tfui_game::choose_program_file(const QString& path)
{
    // The section is looked up again here, so this also works when called without the dialog.
    const std::string section = commanded_program_section();
    // encodeName turns the path back into the file system's bytes, the inverse of shown_path.
    if (!section.empty())
        store_program(section, QFile::encodeName(path).toStdString());
}

void Tfui_game::btnProgramClearClick()
{
    const std::string section = commanded_program_section();
    if (section.empty())
        return;
    // The program line is redrawn even when erasing fails.
    if (!erase_game_program(g_context->account, section))
        show_information(this, QStringLiteral("提示"), QStringLiteral("游戏程序清除失败"));
    show_program();
}
