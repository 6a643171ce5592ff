// What start-up needs from the user interface. The program's windows implement
// it; the test suites drive start-up through recording implementations.
#pragma once

#include <string>

// The splash window's message line.
class StartupProgress {
public:
    virtual ~StartupProgress() = default;
    // Shows `text` and lets the splash repaint.
    virtual void show_progress(const std::string& text) = 0;
};

// The program's windows, in the order start-up creates them.
enum class AppWindow { main,
                       game_custom,
                       game,
                       login,
                       dial,
                       local_net,
                       server,
                       about,
                       settings };

class StartupView : public StartupProgress {
public:
    // A Yes/No question without owner window; true for Yes.
    virtual bool ask_yes_no(const std::string& caption, const std::string& text) = 0;
    // A message with an information icon and an OK button.
    virtual void inform(const std::string& caption, const std::string& text) = 0;
    virtual void show_splash() = 0;
    virtual void free_splash() = 0;
    virtual void set_application_title(const std::string& title) = 0;
    virtual void create_window(AppWindow window) = 0;
    // Runs until the message loop ends.
    virtual void run_message_loop() = 0;
};
