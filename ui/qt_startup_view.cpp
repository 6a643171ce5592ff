#include "ui/qt_startup_view.h"

#include "ui/quit_on_signal.h"
#include "ui/ui_loading.h"

#include <QApplication>
#include <QMessageBox>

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
    QCoreApplication::processEvents();
}

bool QtStartupView::ask_yes_no(const std::string& caption, const std::string& text)
{
    return QMessageBox::question(nullptr, text_of(caption), text_of(text), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void QtStartupView::inform(const std::string& caption, const std::string& text)
{
    QMessageBox::information(nullptr, text_of(caption), text_of(text));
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
    QGuiApplication::setApplicationDisplayName(text_of(title));
}

void QtStartupView::create_window(AppWindow)
{
    // Each window joins here, in start-up order, as it is built.
}

void QtStartupView::run_message_loop()
{
    QuitOnSignal quit_on_signal;
    QApplication::exec();
}
