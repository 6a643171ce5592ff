/*
 * Lets the user pick how to dial: four exclusive radio buttons, each with a short label under it
 * and a longer description that lblButtom shows once the button is chosen, plus two links that
 * install or remove a driver. Each show reads the stored choice and the module states from the
 * global context, then the driver status, then loads the skin; where two of these steps set
 * rbDial3, the later one wins. OK stores the checked choice, saves the account's user file and
 * posts a refresh to the main window. Cancel and the close button reject without storing anything.
 */
#include "ui/ui_dial.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/settings_files.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/window_message.h"

#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>

namespace {

// This is passed as the message's parameter, together with kMsgRefreshSelection, when OK is
// pressed.
constexpr intptr_t kRefreshSelection = 3;

const QString kInstallText = QStringLiteral("安装驱动 ");
const QString kRemoveText = QStringLiteral("卸载驱动");

const QString kAutoDescription =
    QStringLiteral("如果你对加速的模式不是很了解，你可以选用自动的加速模式，自动的选择加速模式,系统可以根据你的配置和实际需要进行模式选择。");
const QString kMode1Description =
    QStringLiteral("可以快速的拨号到加速服务器上，也可以很快的断开和服务器的连接，要求防火墙支持，适合拥有公网的独立IP用户使用。");
const QString kMode2Description = QStringLiteral("穿透能力强，有一定的防网络闪断的能力适合内网和公网使用。");
const QString kMode3Description = QStringLiteral("连接速度相对较慢，但是连接以后稳定性较高，第一次使用需要安装虚拟网卡驱动。");

// The text lblButtom shows for a checked choice.
QString description_of(DialChoice choice)
{
    switch (choice) {
    case DialChoice::automatic: return kAutoDescription;
    case DialChoice::pptp: return kMode1Description;
    case DialChoice::l2tp: return kMode2Description;
    case DialChoice::openvpn: return kMode3Description;
    case DialChoice::none: break;
    }
    // DialChoice::none, or any value outside the enum, gives an empty text.
    return {};
}

QLabel* wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Greyed controls: a mode that cannot be chosen, a driver link that does nothing now.
QString disabled_style(int edition)
{
    // Edition 1 gets the darker grey, and every other edition gets the lighter one.
    return edition == 1 ? QStringLiteral("QLabel:disabled, QRadioButton:disabled { color: #6b6f76; }")
                        : QStringLiteral("QLabel:disabled, QRadioButton:disabled { color: #9aa5b1; }");
}

QLabel* link_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    return label;
}

// A link in the edition's accent colour while enabled, plain grey text while
// disabled (a disabled label takes no clicks).
void show_link(QLabel* label, const QString& text, bool enabled)
{
    // Without a global context the colour falls back to the second accent instead of asking for
    // the edition.
    const bool game_edition = g_context && active_edition() == Edition::game;
    const QString colour = game_edition ? QStringLiteral("#ff9800") : QStringLiteral("#1e6fd9");
    label->setEnabled(enabled);
    label->setText(enabled ? QStringLiteral("<a href=\"#\" style=\"color:%2\">%1</a>").arg(text.toHtmlEscaped(), colour)
                           : text);
}

}  // namespace

Tfui_dial::Tfui_dial(QWidget* parent)
    : SkinnedWindow(parent)
    , rbAuto(new QRadioButton(QStringLiteral("自动"), this))
    , rbDial1(new QRadioButton(QStringLiteral("模式1"), this))
    , rbDial2(new QRadioButton(QStringLiteral("模式2"), this))
    , rbDial3(new QRadioButton(QStringLiteral("模式3"), this))
    , lblAuto(wrapped_label(
          QStringLiteral("如果你对加速的模式不是很了解，你可以选用自动的加速模式，自动的选择加速模式."), this))
    , lblModel1(wrapped_label(
          QStringLiteral("可以快速的拨号到加速服务器上，也可以很快的断开，要求防火墙支持，适合拥有公网的独立IP用户使用"), this))
    , lblModel2(wrapped_label(QStringLiteral("穿透能力强，有一定的防网络闪断的能力适合内网和公网使用"), this))
    , lblModel3(wrapped_label(QStringLiteral("连接速度相对较慢，但是连接以后稳定性较高"), this))
    , lblButtom(wrapped_label(QStringLiteral("在这里你可以选择拨号的方式，                    "), this))
    , lblInstDrv(link_label(this))
    , lblUninstDrv(link_label(this))
    , btnServerOk(new PictureButton(this))
    , btnServerCancel(new PictureButton(this))
    , btnServerClose(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("设置加速方式"));
    resize(388, 394);
    setModal(true);
    // Until the first show the driver is treated as absent, so only the install link is live.
    show_link(lblInstDrv, kInstallText, true);
    show_link(lblUninstDrv, kRemoveText, false);
    btnServerOk->setText(QStringLiteral("确定"));
    btnServerCancel->setText(QStringLiteral("取消"));
    btnServerClose->setText(QStringLiteral("×"));

    rbAuto->setGeometry(24, 44, 120, 22);
    lblAuto->setGeometry(44, 66, 320, 34);
    rbDial1->setGeometry(24, 104, 120, 22);
    lblModel1->setGeometry(44, 126, 320, 34);
    rbDial2->setGeometry(24, 164, 120, 22);
    lblModel2->setGeometry(44, 186, 320, 34);
    rbDial3->setGeometry(24, 224, 120, 22);
    lblInstDrv->setGeometry(220, 226, 66, 18);
    lblUninstDrv->setGeometry(296, 226, 66, 18);
    lblModel3->setGeometry(44, 246, 320, 20);
    lblButtom->setGeometry(24, 276, 340, 56);
    btnServerClose->setGeometry(356, 4, 28, 22);
    btnServerOk->setGeometry(206, 358, 80, 28);
    btnServerCancel->setGeometry(296, 358, 80, 28);

    connect(rbAuto, &QAbstractButton::clicked, this, &Tfui_dial::rbAutoClick);
    connect(rbDial1, &QAbstractButton::clicked, this, &Tfui_dial::rbDial1Click);
    connect(rbDial2, &QAbstractButton::clicked, this, &Tfui_dial::rbDial2Click);
    connect(rbDial3, &QAbstractButton::clicked, this, &Tfui_dial::rbDial3Click);
    connect(lblInstDrv, &QLabel::linkActivated, this, &Tfui_dial::lblInstDrvClick);
    connect(lblUninstDrv, &QLabel::linkActivated, this, &Tfui_dial::lblUninstDrvClick);
    connect(btnServerOk, &QAbstractButton::clicked, this, &Tfui_dial::btnServerOkClick);
    connect(btnServerCancel, &QAbstractButton::clicked, this, &Tfui_dial::btnServerCancelClick);
    connect(btnServerClose, &QAbstractButton::clicked, this, &Tfui_dial::btnServerCloseClick);
}

QRadioButton* Tfui_dial::radio(DialChoice choice) const
{
    switch (choice) {
    case DialChoice::automatic: return rbAuto;
    case DialChoice::pptp: return rbDial1;
    case DialChoice::l2tp: return rbDial2;
    case DialChoice::openvpn: return rbDial3;
    case DialChoice::none: break;
    }
    return nullptr;
}

void Tfui_dial::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    show_stored_choice();
    show_driver_state();
    load_skin();
}

void Tfui_dial::show_stored_choice()
{
    const DialChoice stored = stored_dial_choice(*g_context);
    check_only(radio(stored));
    // With nothing stored, all four buttons are unchecked and lblButtom keeps whatever text it
    // had.
    if (stored != DialChoice::none)
        lblButtom->setText(description_of(stored));
    // A stored mode whose module is not ready stays checked, but cannot be chosen again.
    rbDial1->setEnabled(g_context->modules.pptp.handle == 1);
    // Modes 2 and 3 follow the same rule as mode 1. For mode 3 the result is overwritten by
    // show_driver_state, which runs next in showEvent and enables the button by the driver status
    // alone.
    rbDial2->setEnabled(g_context->modules.l2tp.handle == 1);
    rbDial3->setEnabled(g_context->modules.ovpn.handle == 1);
}

void Tfui_dial::show_driver_state()
{
    // Only a status of exactly 1 counts as ready. In that case removal is offered, otherwise
    // installation, and mode 3 can be chosen only while ready.
    const bool ready = refresh_openvpn_status(*g_context) == 1;
    show_link(lblInstDrv, kInstallText, !ready);
    show_link(lblUninstDrv, kRemoveText, ready);
    rbDial3->setEnabled(ready);
    // Lets the new link texts and enabled states paint before control returns to the caller.
    QCoreApplication::processEvents();
}

void Tfui_dial::load_skin()
{
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("dial.png")));
    btnServerClose->load_pictures(skin, QStringLiteral("dialclose"));
    btnServerOk->load_pictures(skin, QStringLiteral("dialok"));
    btnServerCancel->load_pictures(skin, QStringLiteral("dialcancel"));
    // The disabled colours are appended after the edition's sheet, so they are the last rules for
    // disabled labels and radio buttons.
    setStyleSheet(edition_style_sheet(g_context->versionType) + disabled_style(g_context->versionType));
    // This runs after apply_shape, so the centring uses the size from dial.png.
    centre_on_owner();
    report_missing(skin);
}

// Checks `checked` alone; nullptr checks none, which exclusive radio buttons
// cannot do by themselves.
void Tfui_dial::check_only(QRadioButton* checked)
{
    for (QRadioButton* button : {rbAuto, rbDial1, rbDial2, rbDial3}) {
        // While auto-exclusion is on, Qt will not uncheck the one checked button of a group, so it
        // is switched off around each change.
        button->setAutoExclusive(false);
        button->setChecked(button == checked);
        button->setAutoExclusive(true);
    }
}

void Tfui_dial::describe_if_checked(DialChoice clicked)
{
    // The description follows the clicked button only while that button is checked; otherwise
    // lblButtom keeps its text.
    if (radio(clicked)->isChecked())
        lblButtom->setText(description_of(clicked));
}

void Tfui_dial::rbAutoClick()
{
    describe_if_checked(DialChoice::automatic);
}

void Tfui_dial::rbDial1Click()
{
    describe_if_checked(DialChoice::pptp);
}

void Tfui_dial::rbDial2Click()
{
    describe_if_checked(DialChoice::l2tp);
}

void Tfui_dial::rbDial3Click()
{
    describe_if_checked(DialChoice::openvpn);
}

void Tfui_dial::run_installer(DriverAction action, QLabel* link, const QString& text)
{
    // The link is greyed and painted before run_driver_installer runs, so it takes no second click
    // and shows that work is under way. show_driver_state then reads the status again and sets
    // both links and mode 3 from it.
    show_link(link, text, false);
    QCoreApplication::processEvents();
    run_driver_installer(action);
    show_driver_state();
}

void Tfui_dial::lblInstDrvClick()
{
    run_installer(DriverAction::install, lblInstDrv, kInstallText);
}

void Tfui_dial::lblUninstDrvClick()
{
    run_installer(DriverAction::remove, lblUninstDrv, kRemoveText);
}

DialChoice Tfui_dial::checked_choice() const
{
    // The first checked button in this order wins. none comes back when all four are unchecked, as
    // happens after showing an empty stored choice.
    for (DialChoice choice : {DialChoice::automatic, DialChoice::pptp, DialChoice::l2tp, DialChoice::openvpn})
        if (radio(choice)->isChecked())
            return choice;
    return DialChoice::none;
}

void Tfui_dial::btnServerOkClick()
{
    store_dial_choice(*g_context, checked_choice());
    save_user_ini(g_context->account);
    post_to_main_window(kMsgRefreshSelection, kRefreshSelection, 0);
    // done(1) ends exec() with 1, the value of QDialog::Accepted, so callers see an accepted
    // dialog.
    done(1);
}

void Tfui_dial::btnServerCancelClick()
{
    reject();
}

void Tfui_dial::btnServerCloseClick()
{
    reject();
}
