/*
 * Runs the login dialog. FormCreate fills the account box from the stored list and loads the
 * selected account's settings into g_context, and the checkboxes and password field mirror those
 * settings. btnLoginClick copies the inputs into m_entered, disables them and runs attempt_login
 * on a worker thread so the window keeps painting. When the worker finishes, login_finished passes
 * the attempt to take_login_attempt and posts the result code as a window message. event then
 * routes it to msg_login_result, which unlocks the inputs after a failure, or saves the account
 * and closes with result 1 after an accepted login.
 */
#include "ui/ui_login.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/process_end.h"
#include "core/program_settings.h"
#include "core/settings_files.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "service/login_session.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/web_page.h"
#include "ui/window_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The account edit and the password field both stop accepting input at this many characters.
constexpr int kMaxInputLength = 15;
// Tag carried as the wparam of the posted login result; event ignores a kMsgLoginResult message
// whose wparam is anything else.
constexpr intptr_t kLoginResultMessage = 3;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Used for the account and password that are sent and saved; the untrimmed combo text is kept
// apart as typed_account.
std::string trimmed_text(const QString& text)
{
    return platform::trimmed(text.toStdString());
}

// Runs the login on Enter in the account or password field.
class EnterFilter : public QObject {
public:
    // Parented to the window, so each filter is deleted with it; the window installs one filter
    // per field.
    explicit EnterFilter(Tfui_login* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Return and keypad Enter are consumed so the field never sees them; every other event
        // goes on to the default handling.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_window->btnLoginClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Tfui_login* m_window;
};

}  // namespace

// Every child is parented to this window; the skin is not loaded here but on the first show, after
// FormCreate has picked the account.
Tfui_login::Tfui_login(QWidget* parent)
    : SkinnedWindow(parent)
    , imgTop(new QLabel(this))
    , btnLoginClose(new PictureButton(this))
    , btnTopClose(new PictureButton(this))
    , btnTopSet(new PictureButton(this))
    , lblAccount(new QLabel(QStringLiteral("账  号"), this))
    , lblPassword(new QLabel(QStringLiteral("密  码"), this))
    , lblRegister(new QLabel(this))
    , cbbUsr(new QComboBox(this))
    , edtPwd(new QLineEdit(this))
    , btnLogin(new PictureButton(this))
    , btnLoginCancel(new PictureButton(this))
    , chkRemember(new QCheckBox(QStringLiteral("记住密码"), this))
    , rzchckbx1(new QCheckBox(QStringLiteral("自动登录"), this))
    , m_login(new QFutureWatcher<LoginAttempt>(this))
{
    setWindowTitle(QStringLiteral("Kestrun加速器登录"));
    resize(351, 249);
    lblRegister->setText(QStringLiteral("<a href=\"#\" style=\"color:#1e6fd9\">免费注册</a>"));
    lblRegister->setCursor(Qt::PointingHandCursor);
    cbbUsr->setEditable(true);
    // With no completer, typing in the account box is not completed from the listed accounts.
    cbbUsr->setCompleter(nullptr);
    // A typed account joins the list only once its login is accepted.
    cbbUsr->setInsertPolicy(QComboBox::NoInsert);
    // The filter sits on the combo's own line edit, because that editor, not the combo, receives
    // the key presses.
    cbbUsr->lineEdit()->installEventFilter(new EnterFilter(this));
    cbbUsr->lineEdit()->setMaxLength(kMaxInputLength);
    edtPwd->setMaxLength(kMaxInputLength);
    edtPwd->setEchoMode(QLineEdit::Password);
    edtPwd->installEventFilter(new EnterFilter(this));
    btnLogin->setText(QStringLiteral("登录"));
    btnLoginCancel->setText(QStringLiteral("取消"));
    btnLoginClose->setText(QStringLiteral("×"));
    // The skin has no pictures for the two buttons of the old bottom row.
    btnTopClose->hide();
    btnTopSet->hide();

    // activated reports a pick from the list; FormCreate calls cbbUsrSelect itself for the
    // starting selection.
    connect(cbbUsr, &QComboBox::activated, this, &Tfui_login::cbbUsrSelect);
    connect(btnLogin, &QAbstractButton::clicked, this, &Tfui_login::btnLoginClick);
    // Cancel and the close button both end every process that has the program's file name, not
    // only this dialog.
    connect(btnLoginCancel, &QAbstractButton::clicked, this, &Tfui_login::btnLoginCloseClick);
    connect(btnLoginClose, &QAbstractButton::clicked, this, &Tfui_login::btnLoginCloseClick);
    connect(btnTopClose, &QAbstractButton::clicked, this, &Tfui_login::btnTopCloseClick);
    connect(chkRemember, &QAbstractButton::clicked, this, &Tfui_login::chkRememberClick);
    connect(rzchckbx1, &QAbstractButton::clicked, this, &Tfui_login::rzchckbx1Click);
    connect(lblRegister, &QLabel::linkActivated, this, &Tfui_login::lblRegisterClick);
    // finished is delivered on this window's thread, where login_finished reads the result.
    connect(m_login, &QFutureWatcher<LoginAttempt>::finished, this, &Tfui_login::login_finished);
    place_controls();
    FormCreate();
}

// Runs the login handler at most until destruction starts; the existing disconnect keeps finished
// away from a window being torn down.
Tfui_login::~Tfui_login()
{
    // A login still on its way has nobody left to report to.
    m_login->disconnect(this);
    // Blocks until an attempt still in progress returns, so the worker does not outlive the
    // window.
    m_login->waitForFinished();
}

void Tfui_login::FormCreate()
{
    cbbUsr->clear();
    for (const std::string& account : login_list_accounts())
        cbbUsr->addItem(qt(account));
    // findText gives -1 when the last user is not in the list, and index -1 selects no item.
    cbbUsr->setCurrentIndex(cbbUsr->findText(qt(login_last_user())));
    // Loads the settings of whichever account the box now shows.
    cbbUsrSelect();
}

void Tfui_login::cbbUsrSelect()
{
    // The settings come from the file of the account named in the box, then flow back into the
    // controls; the edit text is replaced by the loaded account name, and the password shows only
    // when remember is set.
    load_user_ini(cbbUsr->currentText().toStdString());
    chkRemember->setChecked(g_context->remember);
    cbbUsr->setEditText(qt(g_context->account));
    edtPwd->setText(chkRemember->isChecked() ? qt(g_context->password) : QString());
}

void Tfui_login::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    // showEvent runs on every show; the skin load and the auto-login happen only the first time.
    if (!m_shown_once) {
        m_shown_once = true;
        rzfrmshpLoginFormShow();
    }
}

void Tfui_login::rzfrmshpLoginFormShow()
{
    load_skin();
    // The auto-login flag is the one FormCreate loaded for the selected account.
    if (g_context->autologin)
        btnLoginClick();
}

void Tfui_login::load_skin()
{
    const bool network_edition = active_edition() == Edition::network;
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("login.png")));
    if (network_edition)
        imgTop->setPixmap(skin.picture(QStringLiteral("NetMiddle.jpg")));
    // The banner is hidden in any edition other than the network one; banner_shown reports this
    // state.
    imgTop->setVisible(network_edition);
    btnLoginClose->load_pictures(skin, QStringLiteral("loginclose"));
    btnLoginCancel->load_pictures(skin, QStringLiteral("logincancel"));
    btnLogin->load_pictures(skin, QStringLiteral("login"));
    setStyleSheet(edition_style_sheet(g_context->versionType));
    // The controls are placed again after the shape, pictures and style sheet are applied.
    place_controls();
    centre_on_screen();
    report_missing(skin);
}

// Positions on the skin pictures (see data/skins/README.md).
void Tfui_login::place_controls()
{
    imgTop->setGeometry(7, 36, 336, 80);
    btnLoginClose->setGeometry(319, 4, 28, 22);
    cbbUsr->setGeometry(84, 130, 170, 26);
    edtPwd->setGeometry(84, 164, 170, 26);
    lblRegister->setGeometry(264, 134, 70, 20);
    chkRemember->setGeometry(14, 216, 76, 22);
    rzchckbx1->setGeometry(92, 216, 76, 22);
    btnLogin->setGeometry(169, 213, 80, 28);
    btnLoginCancel->setGeometry(259, 213, 80, 28);
    lblAccount->setGeometry(28, 133, 52, 20);
    lblPassword->setGeometry(28, 167, 52, 20);
}

// isHidden reflects only an explicit hide, so this answers correctly even before the window itself
// is shown.
bool Tfui_login::banner_shown() const
{
    return !imgTop->isHidden();
}

void Tfui_login::chkRememberClick()
{
    // Unticking remember also unticks auto-login, keeping auto-login from being set without
    // remember.
    if (!chkRemember->isChecked())
        rzchckbx1->setChecked(false);
}

void Tfui_login::rzchckbx1Click()
{
    // Ticking auto-login ticks remember too, for the same rule seen from the other side.
    if (rzchckbx1->isChecked())
        chkRemember->setChecked(true);
}

void Tfui_login::btnLoginClick()
{
    // Enter in a field reaches this even while a login runs; this guard keeps to one attempt at a
    // time.
    if (m_login->isRunning() || !btnLogin->isEnabled())
        return;
    // The check is on the untrimmed text, so a field of spaces passes here and is then sent
    // trimmed.
    if (cbbUsr->currentText().isEmpty() || edtPwd->text().isEmpty()) {
        show_information(this, QStringLiteral("提示"), QStringLiteral("账号密码不能为空！"));
        return;
    }
    // Captured at the click so that what is saved on acceptance is what was sent; for example, a
    // typed " bob " is sent as "bob" while " bob " goes to save_login_list as the typed account.
    m_entered = {cbbUsr->currentText().toStdString(), trimmed_text(cbbUsr->currentText()),
                 trimmed_text(edtPwd->text()), chkRemember->isChecked(), rzchckbx1->isChecked()};
    // The inputs stay disabled until msg_login_result unlocks them after a failure; an accepted
    // login closes the dialog instead.
    set_inputs_enabled(false);
    // The request may wait on several servers; the window keeps painting meanwhile.
    m_login->setFuture(QtConcurrent::run(attempt_login, m_entered.account, m_entered.password, g_context->lanIp));
}

void Tfui_login::set_inputs_enabled(bool enabled)
{
    for (QWidget* input : std::initializer_list<QWidget*>{btnLogin, cbbUsr, edtPwd, chkRemember, rzchckbx1})
        input->setEnabled(enabled);
}

void Tfui_login::login_finished()
{
    const LoginAttempt attempt = m_login->result();
    // The whole attempt is handed over before its result code is posted.
    take_login_attempt(attempt);
    // The result code travels as the lparam of a posted message and is handled later by event,
    // outside this finished slot.
    post_window_message(this, kMsgLoginResult, kLoginResultMessage, attempt.result);
}

bool Tfui_login::event(QEvent* event)
{
    // Every other event type goes to the base window.
    if (event->type() != static_cast<QEvent::Type>(kMsgLoginResult))
        return SkinnedWindow::event(event);
    const auto* message = static_cast<WindowMessage*>(event);
    if (message->wparam() == kLoginResultMessage)
        msg_login_result(message->lparam());
    // A login-result message is consumed even when its wparam does not match.
    return true;
}

void Tfui_login::msg_login_result(intptr_t result)
{
    // Refused and unreachable show a notice and unlock the inputs, an unknown code only unlocks
    // them, and acceptance alone saves and closes with 1.
    switch (result) {
    case kLoginRefused:
        show_information(this, QStringLiteral("提示"), QStringLiteral("账号密码错误！"));
        set_inputs_enabled(true);
        break;
    case kLoginAccepted:
        accept_login();
        done(1);
        break;
    case kLoginUnreachable:
        show_information(this, QStringLiteral("提示"), QStringLiteral("网络链接失败，请检查本地网络和防火墙设置！"));
        set_inputs_enabled(true);
        break;
    default:
        set_inputs_enabled(true);
    }
}

// Only an accepted account's own file is written: its choices are loaded
// first when it is not the account the window had loaded.
void Tfui_login::accept_login()
{
    // Example: the window loaded account "a" and the user typed "b"; b's file is loaded, so only
    // remember, autologin, account and password overwrite b's own choices before b's file is
    // saved.
    if (g_context->account != m_entered.account)
        load_user_ini(m_entered.account);
    // An unticked auto-login box leaves an auto-login flag already loaded from the file as it was.
    if (m_entered.autologin)
        g_context->autologin = true;
    g_context->remember = m_entered.remember;
    g_context->account = m_entered.account;
    g_context->password = m_entered.password;
    save_user_ini(g_context->account);
    // The list passed on is the combo's items, which never contain a newly typed account
    // (NoInsert); save_login_list gets that account separately.
    std::vector<std::string> entries;
    for (int i = 0; i < cbbUsr->count(); ++i)
        entries.push_back(cbbUsr->itemText(i).toStdString());
    save_login_list(entries, m_entered.typed_account);
}

void Tfui_login::btnTopCloseClick()
{
    // Closes the dialog with the rejected result; the button that calls this is hidden.
    reject();
}

void Tfui_login::btnLoginCloseClick()
{
    // Ends the whole program, since the application cannot go on without a login.
    end_every_process_named(platform::program_file_name());
}

void Tfui_login::lblRegisterClick()
{
    open_web_page(this, web_site_page("Index.aspx"));
}
