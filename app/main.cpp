// The program's entry: the units, start-up with the real windows, and the
// units' end. No argument of the command line is read.
#include "app/startup.h"
#include "app/units.h"
#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/program_settings.h"
#include "servers/line_detection.h"
#include "ui/qt_startup_view.h"
#include "ui/quit_on_signal.h"

#include <QApplication>

#include <unistd.h>

int main(int, char** argv)
{
    QuitOnSignal::hold_signals();
    open_log_from_settings();
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    // As root (the tests and the demo, in their own namespaces) the browser
    // panel's page helper runs its engine without the sandbox, which refuses
    // root; the helper inherits this.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser panel hosts the page helper's window inside its own, which
    // only X11 allows; on a Wayland desktop the program runs through its X
    // server (Xwayland) unless the user chose a platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(qt_argc, qt_argv);
    const QuitOnSignal quit_on_signal;
    units_init();
    g_edition_hooks.derive_line = detect_line;
    int exit_code = 0;
    {
        QtStartupView view;
        exit_code = run_program(view, ProgramIdentity{}, program_startup_hooks());
    }
    units_free();
    return exit_code;
}
