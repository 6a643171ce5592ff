// The line window: the user says which backbone the line is on, or lets the
// client detect it.
#pragma once

#include "ui/skinned_window.h"

class PictureButton;
class QCheckBox;
class QLabel;
class QRadioButton;

// Modal line window whose handlers are public and whose controls are exposed through the accessors
// below.
class Tfui_local_net : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_local_net(QWidget* parent = nullptr);

    void chkAutoClick();
    void rbLineClick();
    void btnOkClick();
    void btnCancelClick();

    // The controls that window tests drive; show_line and the handlers keep at most one radio
    // ticked.
    QCheckBox* auto_box() const { return chkAuto; }
    QRadioButton* telecom_radio() const { return rbTelecom; }
    QRadioButton* netcom_radio() const { return rbNetcom; }
    QLabel* result_label() const { return lblResult; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load_skin();
    // Ticks the radio for lncnc or lntel and unticks the other; any other value unticks both.
    void show_line(uint8_t line);

    QLabel* lblHint;
    QLabel* lblHint2;
    QCheckBox* chkAuto;
    QLabel* lblResult;
    QRadioButton* rbTelecom;
    QRadioButton* rbNetcom;
    PictureButton* btnClose;
    PictureButton* btnOk;
    PictureButton* btnCancel;
};
