// Ends the message loop when the process is asked to stop (SIGTERM, SIGINT),
// so the orderly shutdown runs instead of an abrupt end. A request that comes
// before the message loop runs, or while a dialog's loop runs, is kept and
// ends every loop that follows.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    // Holds SIGTERM and SIGINT back until a QuitOnSignal takes them; call it
    // first in main(), before any thread starts, so that no stop request
    // falls between the start and the handler.
    static void hold_signals();

    // Needs the application object. While one lives, another does nothing.
    QuitOnSignal();
    ~QuitOnSignal() override;

private:
    void stop_requested();

    QSocketNotifier* m_notifier = nullptr;
    bool m_stopping = false;
};
