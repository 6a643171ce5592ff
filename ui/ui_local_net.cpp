/*
 * Lets the user set the line type by ticking one of two radios or by running detection. Each
 * showing reloads the skin, unticks automatic detection and ticks the radio matching localnet_1,
 * or neither. OK stores the ticked line in the context, turns dialAuto off, saves the account's
 * user settings and posts a refresh to the main window before closing with result 1. Cancel and
 * the close button both go through reject().
 */
#include "ui/ui_local_net.h"

#include "core/kzr_global_context.h"
#include "core/settings_files.h"
#include "servers/line_detection.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/window_message.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

namespace {

// Sent as the message's first parameter alongside kMsgRefreshSelection.
constexpr intptr_t kRefreshSelection = 3;

}  // namespace

Tfui_local_net::Tfui_local_net(QWidget* parent)
    : SkinnedWindow(parent)
    , lblHint(new QLabel(QStringLiteral("铁通、教育网不需要选择，直接的服务器列表中选择"), this))
    , lblHint2(new QLabel(QStringLiteral("铁通、教育网不需要选择，直接在服务器列表中选择"), this))
    , chkAuto(new QCheckBox(QStringLiteral("自动检测"), this))
    , lblResult(new QLabel(QStringLiteral("检测结果："), this))
    , rbTelecom(new QRadioButton(QStringLiteral("我是电信线路（访问网通很慢）"), this))
    , rbNetcom(new QRadioButton(QStringLiteral("我是网通线路（访问电信很慢）"), this))
    , btnClose(new PictureButton(this))
    , btnOk(new PictureButton(this))
    , btnCancel(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("设置线路类型"));
    resize(360, 260);
    setModal(true);
    // "Neither" is a valid state (automatic line), so the radios are managed by hand.
    rbTelecom->setAutoExclusive(false);
    rbNetcom->setAutoExclusive(false);
    lblResult->hide();
    btnOk->setText(QStringLiteral("确定"));
    btnCancel->setText(QStringLiteral("取消"));
    btnClose->setText(QStringLiteral("×"));

    lblHint->setGeometry(26, 46, 310, 20);
    lblHint2->setGeometry(26, 66, 310, 20);
    rbTelecom->setGeometry(26, 94, 300, 24);
    rbNetcom->setGeometry(26, 122, 300, 24);
    chkAuto->setGeometry(26, 156, 100, 22);
    lblResult->setGeometry(130, 156, 210, 22);
    btnClose->setGeometry(328, 4, 28, 22);
    btnOk->setGeometry(178, 224, 80, 28);
    btnCancel->setGeometry(268, 224, 80, 28);

    connect(chkAuto, &QAbstractButton::clicked, this, &Tfui_local_net::chkAutoClick);
    connect(rbTelecom, &QAbstractButton::clicked, this, &Tfui_local_net::rbLineClick);
    connect(rbNetcom, &QAbstractButton::clicked, this, &Tfui_local_net::rbLineClick);
    connect(btnOk, &QAbstractButton::clicked, this, &Tfui_local_net::btnOkClick);
    connect(btnCancel, &QAbstractButton::clicked, this, &Tfui_local_net::btnCancelClick);
    connect(btnClose, &QAbstractButton::clicked, this, &Tfui_local_net::btnCancelClick);
}

void Tfui_local_net::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    load_skin();
    // Detection is never carried over from an earlier opening, and the result label is hidden to
    // match.
    chkAuto->setChecked(false);
    lblResult->hide();
    show_line(g_context->localnet_1);
}

void Tfui_local_net::load_skin()
{
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("speed.png")));
    btnClose->load_pictures(skin, QStringLiteral("speedclose"));
    btnOk->load_pictures(skin, QStringLiteral("btnspeedok"));
    btnCancel->load_pictures(skin, QStringLiteral("btnspeedcancel"));
    // Styled for the edition in g_context->versionType.
    setStyleSheet(edition_style_sheet(g_context->versionType));
    centre_on_owner();
    report_missing(skin);
}

void Tfui_local_net::show_line(uint8_t line)
{
    // Any value other than lncnc or lntel leaves both radios unticked.
    rbNetcom->setChecked(line == lncnc);
    rbTelecom->setChecked(line == lntel);
}

void Tfui_local_net::chkAutoClick()
{
    // Unticking only hides the result; the line found earlier stays ticked.
    if (!chkAuto->isChecked()) {
        lblResult->hide();
        return;
    }
    lblResult->setText(QStringLiteral("检测中..."));
    lblResult->show();
    // The radios and the label are set from localnet_1 after detect_line returns.
    detect_line();
    show_line(g_context->localnet_1);
    // Any value other than lntel is reported as the netcom line.
    lblResult->setText(g_context->localnet_1 == lntel ? QStringLiteral("检测结果：您是电信线路")
                                                      : QStringLiteral("检测结果：您是网通线路"));
}

void Tfui_local_net::rbLineClick()
{
    // Exactly one line is ticked after a click on either.
    if (auto* clicked = qobject_cast<QRadioButton*>(sender())) {
        (clicked == rbTelecom ? rbNetcom : rbTelecom)->setChecked(false);
        clicked->setChecked(true);
    }
    // A manual choice replaces detection, so the box is unticked and its result hidden.
    chkAuto->setChecked(false);
    lblResult->hide();
}

void Tfui_local_net::btnOkClick()
{
    // With neither radio ticked, localnet and localnet_1 keep their earlier values, but dialAuto
    // is still cleared and the settings saved.
    if (rbNetcom->isChecked()) {
        g_context->localnet = "网通";
        g_context->localnet_1 = lncnc;
    } else if (rbTelecom->isChecked()) {
        g_context->localnet = "电信";
        g_context->localnet_1 = lntel;
    }
    g_context->dialAuto = false;
    save_user_ini(g_context->account);
    post_to_main_window(kMsgRefreshSelection, kRefreshSelection, 0);
    // 1 is the value of QDialog::Accepted.
    done(1);
}

void Tfui_local_net::btnCancelClick()
{
    reject();
}
