/*
 * Shows three checkboxes filled from the global context each time the window appears, and writes
 * them back when OK is pressed. Auto-accelerate goes into the context on every click, while
 * autostart and autologin change only on OK. OK also updates the autostart entry and saves the
 * user's ini for the current account. Cancel and the close button both reject the dialog.
 */
#include "ui/ui_settings.h"

#include "core/autostart.h"
#include "core/kzr_global_context.h"
#include "core/settings_files.h"
#include "platform/program_folder.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"

#include <QCheckBox>

// The layout is fixed on a 360 by 260 window: OK and Cancel sit 10 pixels apart on the bottom row,
// and the close button fits inside the top right corner.
Tfui_settings::Tfui_settings(QWidget* parent)
    : SkinnedWindow(parent)
    , chkAutoStart(new QCheckBox(QStringLiteral("开机自动运行"), this))
    , chkAutoLogin(new QCheckBox(QStringLiteral("自动登录"), this))
    , chkAutoAccelerate(new QCheckBox(QStringLiteral("自动加速"), this))
    , btnClose(new PictureButton(this))
    , btnOk(new PictureButton(this))
    , btnCancel(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("基本设置"));
    resize(360, 260);
    setModal(true);
    btnOk->setText(QStringLiteral("确定"));
    btnCancel->setText(QStringLiteral("取消"));
    btnClose->setText(QStringLiteral("×"));

    chkAutoStart->setGeometry(40, 64, 280, 26);
    chkAutoLogin->setGeometry(40, 104, 280, 26);
    chkAutoAccelerate->setGeometry(40, 144, 280, 26);
    btnClose->setGeometry(328, 4, 28, 22);
    btnOk->setGeometry(178, 224, 80, 28);
    btnCancel->setGeometry(268, 224, 80, 28);

    connect(chkAutoAccelerate, &QAbstractButton::clicked, this, &Tfui_settings::chkAutoAccelerateClick);
    connect(btnOk, &QAbstractButton::clicked, this, &Tfui_settings::btnOkClick);
    connect(btnCancel, &QAbstractButton::clicked, this, &Tfui_settings::btnCancelClick);
    // The close button shares the Cancel handler, so closing with × behaves exactly like Cancel.
    connect(btnClose, &QAbstractButton::clicked, this, &Tfui_settings::btnCancelClick);
}

void Tfui_settings::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    // The skin is loaded on every showing, after the base class has handled the event, so the
    // current skin folder is read again each time.
    load_skin();
    // The entry on disk, not the remembered flag, says whether autostart is on.
    g_context->autostart = autostart_present();
    chkAutoStart->setChecked(g_context->autostart);
    chkAutoLogin->setChecked(g_context->autologin);
    chkAutoAccelerate->setChecked(g_context->autoaccelerate);
}

void Tfui_settings::load_skin()
{
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("set.png")));
    btnClose->load_pictures(skin, QStringLiteral("speedclose"));
    btnOk->load_pictures(skin, QStringLiteral("btnspeedok"));
    btnCancel->load_pictures(skin, QStringLiteral("btnspeedcancel"));
    setStyleSheet(edition_style_sheet(g_context->versionType));
    centre_on_owner();
    report_missing(skin);
}

// Takes effect at once: a cancel afterwards keeps it in memory.
void Tfui_settings::chkAutoAccelerateClick()
{
    g_context->autoaccelerate = chkAutoAccelerate->isChecked();
}

void Tfui_settings::btnOkClick()
{
    if (chkAutoStart->isChecked()) {
        // A failure leaves the box as it is; the next showing reads the real state.
        const std::string program = platform::program_folder() + platform::program_file_name();
        // A return of 0 from set_autostart counts as success; any other value leaves the flag
        // false for this session.
        g_context->autostart = set_autostart(program) == 0;
    } else {
        // The result of the removal is not checked: the flag is cleared whatever happens.
        remove_autostart();
        g_context->autostart = false;
    }
    g_context->autologin = chkAutoLogin->isChecked();
    g_context->autoaccelerate = chkAutoAccelerate->isChecked();
    // Saving comes after all three flags are updated in the context and before the dialog is
    // accepted.
    save_user_ini(g_context->account);
    accept();
}

void Tfui_settings::btnCancelClick()
{
    // Rejecting leaves autostart and autologin as the context had them; only auto-accelerate may
    // already have changed.
    reject();
}
