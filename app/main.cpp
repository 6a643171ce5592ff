// The program's entry: the units, start-up with the real windows, and the
// units' end. No argument of the command line is read.
#include "app/program_settings.h"
#include "app/startup.h"
#include "app/units.h"
#include "ui/qt_startup_view.h"

#include <QApplication>

int main(int, char** argv)
{
    open_log_from_settings();
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication application(qt_argc, qt_argv);
    units_init();
    int exit_code = 0;
    {
        QtStartupView view;
        exit_code = run_program(view);
    }
    units_free();
    return exit_code;
}
