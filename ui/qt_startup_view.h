// Start-up as the user sees it: the splash, the message boxes, the program's
// windows and the Qt message loop.
#pragma once

#include "core/startup_view.h"

#include <map>
#include <memory>

class QWidget;
class Tfui_loading;
struct MainWindowParts;

class QtStartupView : public StartupView {
public:
    QtStartupView();
    ~QtStartupView() override;

    void show_progress(const std::string& text) override;
    bool ask_yes_no(const std::string& caption, const std::string& text) override;
    void inform(const std::string& caption, const std::string& text) override;
    void show_splash() override;
    void free_splash() override;
    void set_application_title(const std::string& title) override;
    void create_window(AppWindow window) override;
    void run_message_loop() override;

    Tfui_loading* splash() const { return m_splash.get(); }
    // The window created for `id`, or nullptr.
    QWidget* window(AppWindow id) const;

private:
    void show_first_window();
    MainWindowParts main_window_parts();

    std::unique_ptr<Tfui_loading> m_splash;
    // Windows live until the message loop has ended; created in start-up order.
    std::map<AppWindow, std::unique_ptr<QWidget>> m_windows;
};
