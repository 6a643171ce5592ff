/*
 * Lists the user's running processes and returns the executable of the one picked. Each showing
 * clears the previous choice, then fills the list from running_programs(), keeping the programs in
 * m_programs. OK or a double click reads the current row's stored index back into m_programs and
 * accepts. Cancel ends with QDialog::Rejected, and the close button or Escape with kCloseResult,
 * leaving chosen_executable() empty.
 */
#include "ui/ui_game_process.h"

#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/ui_game_custom.h"

#include <QLabel>
#include <QTreeWidget>

namespace {

constexpr int kGameEdition = 1;
// The path column; its text is repeated as the row's tooltip.
constexpr int kPathColumn = 2;
// Role under which each row keeps its index into m_programs.
constexpr int kIndexRole = Qt::UserRole + 1;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

Tfui_game_process::Tfui_game_process(QWidget* parent)
    : SkinnedWindow(parent)
    , lblHint(new QLabel(QStringLiteral("请先运行游戏，再在列表中选中游戏的进程"), this))
    , lvProcess(new QTreeWidget(this))
    , btnOk(new PictureButton(this))
    , btnCancel(new PictureButton(this))
    , btnclose(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("选择游戏进程"));
    resize(560, 380);
    lvProcess->setColumnCount(3);
    lvProcess->setHeaderLabels({QStringLiteral("进程名"), QStringLiteral("进程号"), QStringLiteral("程序路径")});
    lvProcess->setColumnWidth(0, 130);
    lvProcess->setColumnWidth(1, 60);
    lvProcess->setRootIsDecorated(false);
    lvProcess->setAllColumnsShowFocus(true);
    lvProcess->setUniformRowHeights(true);
    btnOk->setText(QStringLiteral("确定"));
    btnCancel->setText(QStringLiteral("取消"));
    btnclose->setText(QStringLiteral("×"));
    connect(lvProcess, &QTreeWidget::itemDoubleClicked, this, &Tfui_game_process::btnOkClick);
    connect(btnOk, &QAbstractButton::clicked, this, &Tfui_game_process::btnOkClick);
    connect(btnCancel, &QAbstractButton::clicked, this, &Tfui_game_process::btnCancelClick);
    connect(btnclose, &QAbstractButton::clicked, this, &Tfui_game_process::btncloseClick);
    setStyleSheet(game_window_style_sheet() + QStringLiteral("QLabel { font-size: 12px; }"));
    place_controls();
}

void Tfui_game_process::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    FormShow();
}

// The list is read at each opening, so it shows what runs now.
void Tfui_game_process::FormShow()
{
    // Clearing first means a cancel or close after an earlier OK leaves no stale executable.
    m_chosen.clear();
    load_skin();
    fill(running_programs());
}

void Tfui_game_process::load_skin()
{
    SkinLoader skin(skin_folder(kGameEdition));
    apply_shape(skin.picture(QStringLiteral("gameProcess.png")));
    btnOk->load_pictures(skin, QStringLiteral("dialok"));
    btnCancel->load_pictures(skin, QStringLiteral("dialcancel"));
    btnclose->load_pictures(skin, QStringLiteral("dialclose"));
    centre_on_owner();
    report_missing(skin);
}

// Positions on the skin picture (see data/skins/README.md): the body panel
// is (10, 40, 540, 286), the footer slots (378, 344) and (468, 344).
void Tfui_game_process::place_controls()
{
    lblHint->setGeometry(18, 46, 520, 20);
    lvProcess->setGeometry(16, 70, 528, 250);
    btnOk->setGeometry(378, 344, 80, 28);
    btnCancel->setGeometry(468, 344, 80, 28);
    btnclose->setGeometry(528, 4, 28, 22);
}

// Rows carry their index into m_programs: a path is taken as the kernel's
// bytes, never back from its shown text.
void Tfui_game_process::fill(std::vector<RunningProgram> programs)
{
    lvProcess->clear();
    m_programs = std::move(programs);
    for (size_t index = 0; index < m_programs.size(); ++index) {
        const RunningProgram& program = m_programs[index];
        // Columns follow the header: name, process id, then executable path.
        auto* row = new QTreeWidgetItem(lvProcess, {qt(program.name), QString::number(program.pid), qt(program.executable)});
        row->setToolTip(kPathColumn, qt(program.executable));
        // Stored on column 0 only, which is where btnOkClick reads it back.
        row->setData(0, kIndexRole, QVariant::fromValue(index));
    }
}

void Tfui_game_process::btnOkClick()
{
    const QTreeWidgetItem* row = lvProcess->currentItem();
    // An empty list, or a current row that is not selected, takes nothing and keeps the window
    // open.
    if (!row || !row->isSelected())
        return;
    // The index matches because m_programs and the rows are only replaced together, in fill.
    m_chosen = m_programs[row->data(0, kIndexRole).value<size_t>()].executable;
    accept();
}

void Tfui_game_process::btnCancelClick()
{
    done(QDialog::Rejected);
}

void Tfui_game_process::btncloseClick()
{
    done(kCloseResult);
}

// Escape and the window manager's close end here: they close as the close button does.
void Tfui_game_process::reject()
{
    btncloseClick();
}
