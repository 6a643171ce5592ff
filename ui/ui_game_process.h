// The running processes of the user, one of which the user names as the
// game's program: its name, process id and executable path. OK (or a double
// click) takes the selected process's executable.
#pragma once

#include "games/game_program_pick.h"
#include "ui/skinned_window.h"

#include <string>
#include <vector>

class PictureButton;
class QLabel;
class QTreeWidget;

class Tfui_game_process : public SkinnedWindow {
    Q_OBJECT

public:
    explicit Tfui_game_process(QWidget* parent = nullptr);

    // The handlers, named after their controls.
    void btnOkClick();
    void btnCancelClick();
    void btncloseClick();
    void reject() override;

    // The executable of the process taken by OK; empty before.
    const std::string& chosen_executable() const { return m_chosen; }

    // The list the window tests read and select in.
    QTreeWidget* process_list() const { return lvProcess; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void load_skin();
    void place_controls();
    void fill(std::vector<RunningProgram> programs);

    QLabel* lblHint;
    QTreeWidget* lvProcess;
    PictureButton* btnOk;
    PictureButton* btnCancel;
    PictureButton* btnclose;
    std::vector<RunningProgram> m_programs;
    std::string m_chosen;
};
