/*
 * Paints a button from whichever stored picture fits its state, falling back to the style's push
 * button when that picture is null. The enter and leave events track hovering, and set_pictures()
 * sizes the widget to its up picture.
 */
#include "ui/picture_button.h"

#include "ui/skin.h"

#include <QPainter>
#include <QStyleOptionButton>

PictureButton::PictureButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::set_pictures(const QPixmap& up, const QPixmap& hot, const QPixmap& down, const QPixmap& disabled)
{
    m_up = up;
    m_hot = hot;
    m_down = down;
    m_disabled = disabled;
    // With no up picture the size is left as it was.
    if (!m_up.isNull())
        resize(m_up.size());
    update();
}

void PictureButton::load_pictures(SkinLoader& skin, const QString& prefix)
{
    const QPixmap up = skin.picture(prefix + "up.bmp");
    const QPixmap hot = skin.picture(prefix + "hot.bmp");
    const QPixmap down = skin.picture(prefix + "down.bmp");
    set_pictures(up, hot, down);
}

QSize PictureButton::sizeHint() const
{
    return m_up.isNull() ? QSize(64, 24) : m_up.size();
}

const QPixmap& PictureButton::current_picture() const
{
    // Disabled wins, then pressed, then hovered; a state without its picture falls through, e.g. a
    // disabled button with no disabled picture shows its up picture.
    if (!isEnabled() && !m_disabled.isNull())
        return m_disabled;
    if (isDown() && !m_down.isNull())
        return m_down;
    if (m_hovered && isEnabled() && !m_hot.isNull())
        return m_hot;
    return m_up;
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = current_picture();
    if (!picture.isNull()) {
        // The picture is stretched to the widget's rect, whatever size the widget has been given.
        painter.drawPixmap(rect(), picture);
        return;
    }
    QStyleOptionButton option;
    option.initFrom(this);
    // The fallback shows the button's text, so a text set beforehand still marks the button when
    // its pictures are missing.
    option.text = text();
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

void PictureButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
