#include "ui/ui_loading.h"

#include "app/kzr_global_context.h"
#include "app/startup.h"
#include "platform/program_folder.h"
#include "ui/picture_button.h"
#include "ui/skin.h"

#include <QLabel>

namespace {

constexpr int kMessageStripHeight = 30;
constexpr int kCloseMargin = 6;

}  // namespace

Tfui_loading::Tfui_loading(QWidget* parent)
    : SkinnedWindow(parent)
    , lblMessage(new QLabel(this))
    , btnClose(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("Kestrun加速器正在启动"));
    resize(480, 300);
    lblMessage->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    btnClose->setText(QStringLiteral("×"));
    connect(btnClose, &QAbstractButton::clicked, this, &Tfui_loading::btnCloseClick);
}

void Tfui_loading::load_skin()
{
    const bool game_edition = g_context && g_context->versionType == 1;
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(game_edition ? QStringLiteral("loading.png") : QStringLiteral("loading.jpg")));
    btnClose->load_pictures(skin, QStringLiteral("loadclose"));
    place_controls();
    centre_on_screen();
    report_missing(skin);
}

void Tfui_loading::place_controls()
{
    btnClose->resize(btnClose->sizeHint());
    btnClose->move(width() - btnClose->width() - kCloseMargin, kCloseMargin);
    lblMessage->setGeometry(16, height() - kMessageStripHeight, width() - 32, kMessageStripHeight - 6);
}

void Tfui_loading::set_message(const QString& text)
{
    lblMessage->setText(text);
}

QString Tfui_loading::message() const
{
    return lblMessage->text();
}

void Tfui_loading::btnCloseClick()
{
    end_every_process_named(platform::program_file_name());
}
