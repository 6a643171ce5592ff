// The game window: the categories on the left, the games of the chosen one
// on the right, found by first letter or by pinyin initials, and the user's
// own games with their add, edit and delete commands. Under the list, the
// selected game's program: the executable whose connections are the game's.
// OK sets the chosen game in the context for the routes of the next connection.
#pragma once

#include "ui/skinned_window.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class GameChooser;
class GameListView;
class PictureButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class Tfui_game_custom;
class Tfui_game_process;
struct GameListRow;
enum class GamePage;

class Tfui_game : public SkinnedWindow {
    Q_OBJECT

public:
    // `editor` is the custom-game editor, created before this window.
    explicit Tfui_game(Tfui_game_custom& editor, QWidget* parent = nullptr);
    ~Tfui_game() override;

    // The handlers, named after their controls.
    void tv1Change(QTreeWidgetItem* node);
    void rztbcntrl1Change(int index);
    void edt1Change(const QString& text);
    void btnOkClick();
    void lv1DblClick();
    void btnCancelClick();
    void btncloseClick();
    void reject() override;
    void lblNewGameClick();
    void lblEditGameClick();
    void lblDeleteGameClick();
    // Rereads the account's custom games into the list.
    void kzr_game_define_update_lv();
    // The selected game's program: picked among the running processes,
    // picked as a file, or forgotten.
    void btnProgramProcessClick();
    void btnProgramFileClick();
    void btnProgramClearClick();
    // Keeps `path` as the selected game's program once it names an executable
    // (what the file dialog's choice goes through).
    void choose_program_file(const QString& path);

    // Selects the tree node of a category tag (as a click on it would).
    bool choose_category(const QString& tag);

    // Controls the window tests drive.
    QTreeWidget* category_tree() const { return tv1; }
    GameListView* game_list() const { return lv1; }
    QLineEdit* search_box() const { return edt1; }
    QTabBar* letter_tabs() const { return rztbcntrl1; }
    QWidget* current_page() const;
    QWidget* letters_page() const { return tbc1; }
    QWidget* platform_page() const { return tbc2; }
    QWidget* custom_page() const { return tbc3; }
    const GameChooser& chooser() const { return *m_chooser; }
    QLabel* program_label() const { return lblProgramFile; }
    Tfui_game_process* process_window() const { return m_process_window; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void load_skin();
    void place_controls();
    void build_tree();
    void show_page(GamePage page);
    void show_rows(const std::vector<GameListRow>& rows);
    void add_command(QWidget* page, int left, const QString& text, void (Tfui_game::*handler)());
    std::string selected_program_section() const;
    std::string commanded_program_section();
    void show_program();
    void store_program(const std::string& section, std::string_view chosen);

    Tfui_game_custom& m_editor;
    std::unique_ptr<GameChooser> m_chooser;
    QTreeWidget* tv1;
    GameListView* lv1;
    QLabel* lblFind;
    QLineEdit* edt1;
    QLabel* lblHint;
    QStackedWidget* pgc1;
    QWidget* tbc1;
    QTabBar* rztbcntrl1;
    QWidget* tbc2;
    QLabel* lblPlatform;
    QWidget* tbc3;
    QLabel* lblProgram;
    QLabel* lblProgramFile;
    PictureButton* btnProgramProcess;
    PictureButton* btnProgramFile;
    PictureButton* btnProgramClear;
    Tfui_game_process* m_process_window;
    PictureButton* btnOk;
    PictureButton* btnCancel;
    PictureButton* btnclose;
    std::vector<PictureButton*> m_command_buttons;
};
