/*
 * Gives every skinned window its frameless shape and its dragging. apply_shape fixes the size to
 * the skin picture and cuts the outline from the picture's alpha, paintEvent draws that same
 * picture, and the three mouse handlers move the window while the left button is held. set_owner
 * makes the window transient for its owner's top-level window and watches that window, so that
 * eventFilter and showEvent can raise this one above it. The centring methods use the size that
 * apply_shape set, so callers run them after it.
 */
#include "ui/skinned_window.h"

#include "ui/message_box.h"
#include "ui/skin.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

SkinnedWindow::SkinnedWindow(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window)
{
}

void SkinnedWindow::apply_shape(const QPixmap& picture)
{
    if (picture.isNull())
        return;
    m_shape = picture;
    setFixedSize(m_shape.size());
    // A picture without alpha has no outline to cut, and a mask left over from an earlier picture
    // would otherwise keep clipping the window.
    if (m_shape.hasAlphaChannel())
        setMask(m_shape.mask());
    else
        clearMask();
    update();
}

void SkinnedWindow::report_missing(const SkinLoader& skin)
{
    if (skin.missing().isEmpty())
        return;
    QMessageBox* box = make_message_box(this, QMessageBox::Warning, QStringLiteral("提示"),
                                        QStringLiteral("找不到皮肤文件，请重新安装：\n") + skin.missing().join('\n'),
                                        QMessageBox::Ok)
                           .release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void SkinnedWindow::centre_on_screen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // For example, an available area of 1920×1040 at the origin has its centre at (959, 519), so a
    // 360×230 window moves to (779, 404).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void SkinnedWindow::set_owner(QWidget* owner)
{
    if (m_owner == owner)
        return;
    if (m_owner)
        m_owner->window()->removeEventFilter(this);
    m_owner = owner;
    if (!owner)
        return;
    // Transient for the owner: the window manager keeps it above the owner and
    // centres it there; without one, it is raised when shown and whenever the
    // owner's window is shown or made anew (as a web view can make it do).
    winId();
    // winId() creates the native windows, so both windowHandle() calls have a window to return.
    owner->winId();
    windowHandle()->setTransientParent(owner->window()->windowHandle());
    owner->window()->installEventFilter(this);
}

bool SkinnedWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool owner_window = m_owner && watched == m_owner->window();
    if (owner_window && isVisible() && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        QTimer::singleShot(0, this, [this] { raise(); });
    return QDialog::eventFilter(watched, event);
}

void SkinnedWindow::centre_on_owner()
{
    if (!m_owner || !m_owner->isVisible()) {
        centre_on_screen();
        return;
    }
    const QRect owner = m_owner->window()->frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
}

void SkinnedWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_owner)
        raise();
}

void SkinnedWindow::paintEvent(QPaintEvent* event)
{
    if (m_shape.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(rect(), m_shape);
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    m_dragging = true;
    // This is the press's offset from the top-left. Pressing at (500, 300) on a window at (400,
    // 200) keeps (100, 100), so a move to (520, 310) places the window at (420, 210).
    m_drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QDialog::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - m_drag_offset);
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}
