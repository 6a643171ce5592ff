// The start-up splash: the edition's picture, a progress line and a close
// button that aborts the start by ending the program.
#pragma once

#include "ui/skinned_window.h"

class PictureButton;
class QLabel;

class Tfui_loading : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_loading(QWidget* parent = nullptr);

    // Loads the skin of the edition in use; called before the window is shown.
    void load_skin();

    void set_message(const QString& text);
    QString message() const;

private:
    void place_controls();
    void btnCloseClick();

    QLabel* lblMessage;
    PictureButton* btnClose;
};
