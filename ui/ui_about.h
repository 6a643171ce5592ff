// The about box: the edition's title, the version and a link to the service's
// web site.
#pragma once

#include "ui/skinned_window.h"

class PictureButton;
class QLabel;

class Tfui_about : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_about(QWidget* parent = nullptr);

    void lblSiteClick();
    void btnOkClick();

    QLabel* title_label() const { return lblTitle; }
    QLabel* version_label() const { return lblVersion; }
    QLabel* site_label() const { return lblSite; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load_skin();

    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblSite;
    PictureButton* btnOk;
};
