// The custom-game editor: a name and up to four server addresses. It opens
// empty for a new game, or with the game named in the context when
// gameCustomEdit is set, and on OK leaves the name and the address list in
// gameCustomName and gameServIPs.
#pragma once

#include "ui/skinned_window.h"

#include <array>

class IpAddressEdit;
class PictureButton;
class QLabel;
class QLineEdit;

// The result of the close button, as the original form's close result.
inline constexpr int kCloseResult = 8;

class Tfui_game_custom : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_game_custom(QWidget* parent = nullptr);

    // The handlers, named after their controls.
    void RzBmpButton2Click();  // OK
    void RzBmpButton1Click();  // cancel
    void RzBmpButton3Click();  // close
    void reject() override;
    void lblTutorialClick();

    // Controls the window tests drive.
    QLineEdit* name_box() const { return edt1; }
    IpAddressEdit* address_field(int index) const { return m_addresses[static_cast<size_t>(index)]; }
    bool edit_mode() const { return m_edit_mode; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void load_skin();
    void place_controls();
    void fill_for_edit();

    QLabel* lblIntro1;
    QLabel* lblIntro2;
    QLabel* lblName;
    QLineEdit* edt1;
    QLabel* lblKnowAddresses;
    std::array<QLabel*, 4> m_address_labels{};
    std::array<IpAddressEdit*, 4> m_addresses{};
    QLabel* lblNote;
    QLabel* lblTutorial;
    QLabel* lblTutorialLink;
    PictureButton* RzBmpButton1;
    PictureButton* RzBmpButton2;
    PictureButton* RzBmpButton3;
    bool m_edit_mode = false;
};
