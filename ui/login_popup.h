// The login pop-up: a small note that slides in at the bottom-right corner of
// the screen with the account and the service's title message, links to the
// message's page and slides away by itself after 15 seconds.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class PictureButton;
class QLabel;
class QPropertyAnimation;
class QTimer;

class LoginPopup : public QWidget {
    Q_OBJECT

public:
    explicit LoginPopup(QWidget* parent = nullptr);

    // Loads the edition's pictures (by bare file name from the program folder)
    // and sets title, text and link.
    void setup(int edition, const QString& title, const QString& text, const QString& link);
    // Slides in from below the screen's bottom-right corner.
    void pop_up();

    QString title() const { return m_title; }
    QString text() const;
    QString link() const { return m_link; }
    bool has_background() const { return !m_background.isNull(); }
    int timeout_seconds() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void open_link();
    QRect resting_place() const;

    QPixmap m_background;
    QPixmap m_icon;
    QString m_title;
    QString m_link;
    QLabel* m_text;
    PictureButton* m_close;
    QTimer* m_timeout;
    QPropertyAnimation* m_slide;
};
