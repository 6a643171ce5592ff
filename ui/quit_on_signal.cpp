#include "ui/quit_on_signal.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a file descriptor; the loop reads the
// other end and quits.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
}

sigset_t stop_signals()
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    return held;
}

}  // namespace

void QuitOnSignal::hold_signals()
{
    const sigset_t held = stop_signals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

QuitOnSignal::QuitOnSignal()
{
    if (g_signal_pipe[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signal_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::stop_requested);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A request held back since the start arrives now, at the handler.
    const sigset_t held = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (!m_notifier)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

// quit() ends only the loops that run now; a dialog's loop or the main loop
// that starts later would run on. So every loop quits as it goes idle.
void QuitOnSignal::stop_requested()
{
    char drained[64];
    while (read(g_signal_pipe[0], drained, sizeof drained) > 0) {
    }
    if (!m_stopping) {
        m_stopping = true;
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [] { QCoreApplication::quit(); });
    }
    QCoreApplication::quit();
}
