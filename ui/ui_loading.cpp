/*
 * Shows the start-up splash in the edition's skin, with a message strip and a close button.
 * load_skin picks the picture, styles the message for the edition, then places the controls and
 * centres the window on screen. set_message and message write and read the strip. The close button
 * ends every process with this program's file name.
 */
#include "ui/ui_loading.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/process_end.h"
#include "platform/program_folder.h"
#include "ui/picture_button.h"
#include "ui/skin.h"

#include <QLabel>
#include <QRect>

namespace {

// Where the pictures leave room for the controls (see data/skins/README.md).
constexpr int kCloseMargin = 4;
constexpr QRect kMessageStrip(12, 268, 456, 28);

QString message_style(bool game_edition)
{
    return game_edition ? QStringLiteral("color: #d0d0d0; background: transparent;")
                        : QStringLiteral("color: #2c4a63; background: transparent;");
}

}  // namespace

Tfui_loading::Tfui_loading(QWidget* parent)
    : SkinnedWindow(parent)
    , lblMessage(new QLabel(this))
    , btnClose(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("Kestrun加速器正在启动"));
    resize(480, 300);
    btnClose->setText(QStringLiteral("×"));
    connect(btnClose, &QAbstractButton::clicked, this, &Tfui_loading::btnCloseClick);
}

void Tfui_loading::load_skin()
{
    // Without a context, the window takes the non-game picture and colours.
    const bool game_edition = g_context && active_edition() == Edition::game;
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(game_edition ? QStringLiteral("loading.png") : QStringLiteral("loading.jpg")));
    btnClose->load_pictures(skin, QStringLiteral("loadclose"));
    lblMessage->setStyleSheet(message_style(game_edition));
    place_controls();
    centre_on_screen();
    report_missing(skin);
}

void Tfui_loading::place_controls()
{
    btnClose->resize(btnClose->sizeHint());
    // The button is pinned to the top right using the current width: a 480-wide window with a
    // 28-wide button puts it at x = 480 − 28 − 4 = 448.
    btnClose->move(width() - btnClose->width() - kCloseMargin, kCloseMargin);
    lblMessage->setGeometry(kMessageStrip);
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
