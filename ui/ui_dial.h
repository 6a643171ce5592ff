// The dial-mode window: automatic, or always mode 1 (PPTP), 2 (L2TP) or 3
// (OpenVPN), offering only the modes whose module is ready, and the
// installation and removal of the adapter driver that mode 3 needs.
#pragma once

#include "connection/dial_choice.h"
#include "ui/skinned_window.h"

class PictureButton;
class QLabel;
class QRadioButton;

class Tfui_dial : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_dial(QWidget* parent = nullptr);

    void rbAutoClick();
    void rbDial1Click();
    void rbDial2Click();
    void rbDial3Click();
    // Also run by the connection controller on the hidden window.
    void lblInstDrvClick();
    void lblUninstDrvClick();
    void btnServerOkClick();
    void btnServerCancelClick();
    void btnServerCloseClick();

    QRadioButton* radio(DialChoice choice) const;
    QLabel* description_label() const { return lblButtom; }
    QLabel* install_label() const { return lblInstDrv; }
    QLabel* remove_label() const { return lblUninstDrv; }

protected:
    // The skin shape's show: the stored choice, the driver state, the skin.
    void showEvent(QShowEvent* event) override;

private:
    void show_stored_choice();
    void show_driver_state();
    void load_skin();
    void check_only(QRadioButton* checked);
    void describe_if_checked(DialChoice clicked);
    void run_installer(DriverAction action, QLabel* link, const QString& text);
    DialChoice checked_choice() const;

    QRadioButton* rbAuto;
    QRadioButton* rbDial1;
    QRadioButton* rbDial2;
    QRadioButton* rbDial3;
    QLabel* lblAuto;
    QLabel* lblModel1;
    QLabel* lblModel2;
    QLabel* lblModel3;
    QLabel* lblButtom;
    QLabel* lblInstDrv;
    QLabel* lblUninstDrv;
    PictureButton* btnServerOk;
    PictureButton* btnServerCancel;
    PictureButton* btnServerClose;
};
