/*
 * Carries out the start-up steps with Qt: a splash that reports progress, message boxes through
 * the shared handler, and the program's windows kept by id until the message loop ends. The caller
 * creates the windows, game_custom before game, and then runs the loop. Once the loop runs it
 * shows the main window, and after the loop returns every window is destroyed.
 */
#include "ui/qt_startup_view.h"

#include "ui/application_title.h"
#include "ui/message_box.h"
#include "ui/quit_on_signal.h"
#include "ui/ui_about.h"
#include "ui/ui_dial.h"
#include "ui/ui_game.h"
#include "ui/ui_game_custom.h"
#include "ui/ui_loading.h"
#include "ui/ui_local_net.h"
#include "ui/ui_login.h"
#include "ui/ui_main.h"
#include "ui/ui_server.h"
#include "ui/ui_settings.h"

#include <QApplication>
#include <QTimer>

namespace {

QString text_of(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

QtStartupView::QtStartupView() = default;
QtStartupView::~QtStartupView() = default;

void QtStartupView::show_progress(const std::string& text)
{
    if (m_splash)
        m_splash->set_message(text_of(text));
    // Start-up blocks the loop, so events are processed here for the splash to repaint with the
    // new message.
    QCoreApplication::processEvents();
}

bool QtStartupView::ask_yes_no(const std::string& caption, const std::string& text)
{
    // The box has no parent window and stands on its own.
    return ::ask_yes_no(nullptr, text_of(caption), text_of(text));
}

void QtStartupView::inform(const std::string& caption, const std::string& text)
{
    show_information(nullptr, text_of(caption), text_of(text));
}

void QtStartupView::show_splash()
{
    m_splash = std::make_unique<Tfui_loading>();
    m_splash->load_skin();
    m_splash->show();
    QCoreApplication::processEvents();
}

void QtStartupView::free_splash()
{
    m_splash.reset();
}

void QtStartupView::set_application_title(const std::string& title)
{
    ::set_application_title(text_of(title));
}

void QtStartupView::create_window(AppWindow id)
{
    std::unique_ptr<QWidget> created;
    switch (id) {
    case AppWindow::main: created = std::make_unique<Tfui_main>(main_window_parts()); break;
    case AppWindow::game_custom: created = std::make_unique<Tfui_game_custom>(); break;
    case AppWindow::game:
        // The game window opens the custom-game editor, created just before it.
        if (auto* editor = static_cast<Tfui_game_custom*>(window(AppWindow::game_custom)))
            created = std::make_unique<Tfui_game>(*editor);
        break;
    case AppWindow::login: created = std::make_unique<Tfui_login>(); break;
    case AppWindow::local_net: created = std::make_unique<Tfui_local_net>(); break;
    case AppWindow::server: created = std::make_unique<Tfui_server>(); break;
    case AppWindow::dial: created = std::make_unique<Tfui_dial>(); break;
    case AppWindow::about: created = std::make_unique<Tfui_about>(); break;
    case AppWindow::settings: created = std::make_unique<Tfui_settings>(); break;
    default: return;  // the remaining windows join here as they are built
    }
    // Creating an id again replaces and destroys its earlier window.
    m_windows[id] = std::move(created);
}

QWidget* QtStartupView::window(AppWindow id) const
{
    const auto found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second.get();
}

// The main window runs the login when it is first shown; a user who does not
// log in ends the program.
void QtStartupView::show_first_window()
{
    if (QWidget* main = window(AppWindow::main))
        main->show();
}

MainWindowParts QtStartupView::main_window_parts()
{
    MainWindowParts parts;
    // The lambda keeps `this`, so the main window must not call it once the view is gone.
    parts.windows = [this](AppWindow id) { return window(id); };
    return parts;
}

void QtStartupView::run_message_loop()
{
    // Stop signals are taken over only while the loop runs.
    QuitOnSignal quit_on_signal;
    // Queued so that it runs once the loop has started, which lets the login the main window
    // starts on showing run inside the loop.
    QTimer::singleShot(0, [this] { show_first_window(); });
    QApplication::exec();
    // The windows are destroyed while the application object still exists.
    m_windows.clear();
}
