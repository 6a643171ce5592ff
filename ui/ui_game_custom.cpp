/*
 * Edits a custom game's name and four server addresses, using the context for both input and
 * output. Each showing reads and clears gameCustomEdit: when it is set, the fields are filled from
 * gameCustomName and gameServIPs; when it is not, the window opens empty with focus on the first
 * address. OK writes the trimmed name, then accepts only if the joined address list is non-empty
 * and no field is partly typed, storing that list in gameServIPs. Cancel ends with
 * QDialog::Rejected, while the close button, Escape and the window manager's close end with
 * kCloseResult.
 */
#include "ui/ui_game_custom.h"

#include "core/kzr_global_context.h"
#include "core/program_settings.h"
#include "games/custom_games.h"
#include "ui/ip_address_edit.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/web_page.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Edition number passed to both the style sheet and the skin folder lookups of this window,
// instead of the edition in use.
constexpr int kGameEdition = 1;
constexpr const char* kTutorialPage = "viewthread.php?tid=7616&extra=page%3D1";

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

Tfui_game_custom::Tfui_game_custom(QWidget* parent)
    : SkinnedWindow(parent)
    , lblIntro1(new QLabel(QStringLiteral("  若游戏列表中没有您要玩的游戏;或者您要从游戏列表中选择的"), this))
    , lblIntro2(new QLabel(QStringLiteral("游戏，加速器起不到加速效果，可以选择使用“新增游戏”功能。"), this))
    , lblName(new QLabel(QStringLiteral("游戏名称"), this))
    , edt1(new QLineEdit(this))
    , lblKnowAddresses(new QLabel(QStringLiteral("我知道游戏服务器的IP地址"), this))
    , lblNote(new QLabel(QStringLiteral("*说明 ： 请输入游戏进程的“远程IP”或“目标IP”，\r\n不包含“端口”；多个IP时，请全部输入。"), this))
    , lblTutorial(new QLabel(QStringLiteral("教程："), this))
    , lblTutorialLink(new QLabel(this))
    , RzBmpButton1(new PictureButton(this))
    , RzBmpButton2(new PictureButton(this))
    , RzBmpButton3(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("新增游戏"));
    resize(380, 300);
    // Labels are numbered from 1, so the four fields read IP1: to IP4:.
    for (size_t index = 0; index < m_addresses.size(); ++index) {
        m_address_labels[index] = new QLabel(QStringLiteral("IP%1:").arg(index + 1), this);
        m_addresses[index] = new IpAddressEdit(this);
    }
    lblNote->setEnabled(false);
    lblNote->setWordWrap(true);
    lblTutorialLink->setText(QStringLiteral("<a href=\"#\" style=\"color:#ff9800\">如何查找游戏服务器IP地址。</a>"));
    lblTutorialLink->setCursor(Qt::PointingHandCursor);
    RzBmpButton2->setText(QStringLiteral("确定"));
    RzBmpButton1->setText(QStringLiteral("取消"));
    RzBmpButton3->setText(QStringLiteral("×"));
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &Tfui_game_custom::RzBmpButton2Click);
    connect(RzBmpButton1, &QAbstractButton::clicked, this, &Tfui_game_custom::RzBmpButton1Click);
    connect(RzBmpButton3, &QAbstractButton::clicked, this, &Tfui_game_custom::RzBmpButton3Click);
    connect(lblTutorialLink, &QLabel::linkActivated, this, &Tfui_game_custom::lblTutorialClick);
    setStyleSheet(edition_style_sheet(kGameEdition)
                  + QStringLiteral("QLabel { font-size: 12px; } QLabel:disabled { color: #9a9ea6; font-size: 11px; }"
                                   "IpAddressEdit QLineEdit { padding: 0px; }"));
    place_controls();
}

void Tfui_game_custom::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    FormShow();
}

void Tfui_game_custom::FormShow()
{
    // The flag is read before load_skin, which picks the picture and title by m_edit_mode. It is
    // cleared at once, so the next opening is a new game unless the caller sets it again.
    m_edit_mode = g_context->gameCustomEdit;
    load_skin();
    if (m_edit_mode) {
        g_context->gameCustomEdit = false;
        fill_for_edit();
        return;
    }
    edt1->clear();
    for (IpAddressEdit* field : m_addresses)
        field->clear_address();
    // Only a new game gets this focus; the edit path returns above with the fields filled.
    m_addresses[0]->part(0)->setFocus();
}

void Tfui_game_custom::fill_for_edit()
{
    edt1->setText(qt(g_context->gameCustomName));
    // Fields are matched to the edits by position; a field of 0 is cleared rather than set as an
    // address.
    const CustomAddressFields fields = custom_address_fields(g_context->gameServIPs);
    for (size_t index = 0; index < m_addresses.size(); ++index) {
        if (fields[index] == 0)
            m_addresses[index]->clear_address();
        else
            m_addresses[index]->set_address(fields[index]);
    }
}

void Tfui_game_custom::load_skin()
{
    SkinLoader skin(skin_folder(kGameEdition));
    apply_shape(skin.picture(m_edit_mode ? QStringLiteral("editGame.png") : QStringLiteral("newGame.png")));
    setWindowTitle(m_edit_mode ? QStringLiteral("编辑游戏") : QStringLiteral("新增游戏"));
    RzBmpButton2->load_pictures(skin, QStringLiteral("dialok"));
    RzBmpButton1->load_pictures(skin, QStringLiteral("dialcancel"));
    RzBmpButton3->load_pictures(skin, QStringLiteral("dialclose"));
    centre_on_owner();
    report_missing(skin);
}

// Positions on the skin pictures (see data/skins/README.md): the body panel
// is (10, 40, 360, 206), the footer slots (198, 264) and (288, 264).
void Tfui_game_custom::place_controls()
{
    lblIntro1->setGeometry(14, 44, 352, 18);
    lblIntro2->setGeometry(14, 62, 352, 18);
    lblName->setGeometry(20, 88, 56, 22);
    edt1->setGeometry(80, 86, 180, 24);
    lblKnowAddresses->setGeometry(20, 114, 240, 18);
    for (size_t index = 0; index < m_addresses.size(); ++index) {
        // Rows are 24 pixels apart starting at 136, so the fourth field sits at top 136 + 3 × 24 =
        // 208.
        const int top = 136 + static_cast<int>(index) * 24;
        m_address_labels[index]->setGeometry(20, top, 34, 22);
        m_addresses[index]->setGeometry(56, top, 172, 22);
    }
    lblNote->setGeometry(236, 134, 132, 94);
    lblTutorial->setGeometry(20, 232, 40, 12);
    lblTutorialLink->setGeometry(58, 229, 200, 16);
    RzBmpButton2->setGeometry(198, 264, 80, 28);
    RzBmpButton1->setGeometry(288, 264, 80, 28);
    RzBmpButton3->setGeometry(348, 4, 28, 22);
}

void Tfui_game_custom::RzBmpButton2Click()
{
    // The name goes into the context before the addresses are checked, so it is kept even when the
    // check below refuses them.
    g_context->gameCustomName = edt1->text().trimmed().toStdString();
    CustomAddressFields fields{};
    bool unreadable = false;
    for (size_t index = 0; index < m_addresses.size(); ++index) {
        fields[index] = m_addresses[index]->address();
        // An address with a number missing would route a network the user never meant.
        unreadable = unreadable || m_addresses[index]->is_partial();
    }
    const std::string list = join_custom_addresses(fields);
    // An empty list or any partial field refuses the whole entry; gameServIPs keeps its earlier
    // value and the window stays open.
    if (list.empty() || unreadable) {
        show_information(this, QStringLiteral("提示"), QStringLiteral("您输入的ip是无效的，请重新输入"));
        return;
    }
    g_context->gameServIPs = list;
    accept();
}

void Tfui_game_custom::RzBmpButton1Click()
{
    done(QDialog::Rejected);
}

void Tfui_game_custom::RzBmpButton3Click()
{
    // kCloseResult lets the caller tell the close button apart from cancel's QDialog::Rejected.
    done(kCloseResult);
}

// Escape and the window manager's close end here: they close as the close button does.
void Tfui_game_custom::reject()
{
    RzBmpButton3Click();
}

void Tfui_game_custom::lblTutorialClick()
{
    // The relative page is made into a full address by web_site_page before it is opened.
    open_web_page(this, web_site_page(kTutorialPage));
}
