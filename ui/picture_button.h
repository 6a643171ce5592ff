// A button drawn from pictures: up, hot (under the mouse), down (pressed) and,
// when given, disabled. Without pictures it draws a plain button, so a window
// with a missing skin stays usable.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class SkinLoader;

class PictureButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PictureButton(QWidget* parent = nullptr);

    void set_pictures(const QPixmap& up, const QPixmap& hot, const QPixmap& down, const QPixmap& disabled = {});
    // Loads <prefix>up.bmp, <prefix>hot.bmp and <prefix>down.bmp.
    void load_pictures(SkinLoader& skin, const QString& prefix);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QPixmap& current_picture() const;

    QPixmap m_up;
    QPixmap m_hot;
    QPixmap m_down;
    QPixmap m_disabled;
    bool m_hovered = false;
};
