// The login window: pick or type an account, type the password, log in. It
// remembers the accounts used on this machine, fills in a remembered password
// and can log in by itself; it closes with result 1 after a successful login.
#pragma once

#include "ui/skinned_window.h"

#include <QFutureWatcher>

struct LoginAttempt;
class PictureButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class Tfui_login : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_login(QWidget* parent = nullptr);
    ~Tfui_login() override;

    // The handlers, named after their controls.
    void cbbUsrSelect();
    void btnLoginClick();
    void btnTopCloseClick();
    void chkRememberClick();
    void rzchckbx1Click();
    void lblRegisterClick();

    // Controls the window tests drive.
    QComboBox* accounts() const { return cbbUsr; }
    QLineEdit* password() const { return edtPwd; }
    QCheckBox* remember_box() const { return chkRemember; }
    QCheckBox* auto_login_box() const { return rzchckbx1; }
    PictureButton* login_button() const { return btnLogin; }
    bool banner_shown() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormCreate();
    void rzfrmshpLoginFormShow();
    void load_skin();
    void place_controls();
    void login_finished();
    void msg_login_result(intptr_t result);
    void accept_login();
    void set_inputs_enabled(bool enabled);
    void btnLoginCloseClick();

    QLabel* imgTop;
    PictureButton* btnLoginClose;
    PictureButton* btnTopClose;
    PictureButton* btnTopSet;
    QLabel* lblAccount;
    QLabel* lblPassword;
    QLabel* lblRegister;
    QComboBox* cbbUsr;
    QLineEdit* edtPwd;
    PictureButton* btnLogin;
    PictureButton* btnLoginCancel;
    QCheckBox* chkRemember;
    QCheckBox* rzchckbx1;
    QFutureWatcher<LoginAttempt>* m_login;
    // What the user had entered when the login started; the inputs stay
    // disabled until its answer.
    struct Entered {
        std::string typed_account;
        std::string account;
        std::string password;
        bool remember = false;
        bool autologin = false;
    } m_entered;
    bool m_shown_once = false;
};
