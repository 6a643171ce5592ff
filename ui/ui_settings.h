// The basic-settings window: start with the desktop session, log in
// automatically, connect automatically after the login.
#pragma once

#include "ui/skinned_window.h"

class PictureButton;
class QCheckBox;

class Tfui_settings : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_settings(QWidget* parent = nullptr);

    void chkAutoAccelerateClick();
    void btnOkClick();
    void btnCancelClick();

    QCheckBox* autostart_box() const { return chkAutoStart; }
    QCheckBox* autologin_box() const { return chkAutoLogin; }
    QCheckBox* autoaccelerate_box() const { return chkAutoAccelerate; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load_skin();

    QCheckBox* chkAutoStart;
    QCheckBox* chkAutoLogin;
    QCheckBox* chkAutoAccelerate;
    PictureButton* btnClose;
    PictureButton* btnOk;
    PictureButton* btnCancel;
};
