// The base of the program's windows: frameless, drawn from the skin's shape
// picture, outlined by the picture's transparent pixels, and moved by dragging
// anywhere on it.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

class SkinLoader;

class SkinnedWindow : public QDialog {
    Q_OBJECT

public:
    explicit SkinnedWindow(QWidget* parent = nullptr);

    // The window that opens this one: it stays above it (transient for it)
    // and a window that centres on its owner centres there.
    void set_owner(QWidget* owner);
    QWidget* owner() const { return m_owner; }

protected:
    // Takes size, background and outline from `picture`. A null picture keeps
    // the previous one (or a plain window when there was none).
    void apply_shape(const QPixmap& picture);

    // After a skin has been loaded: tells the user which files were missing.
    // The message does not block, and the window stays usable.
    void report_missing(const SkinLoader& skin);

    // Centres the window on the screen it is on.
    void centre_on_screen();
    // Centres the window on its owner, or on the screen when it has none shown.
    void centre_on_owner();

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    QPixmap m_shape;
    bool m_dragging = false;
    QPoint m_drag_offset;
};
