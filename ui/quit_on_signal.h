// Ends the message loop when the process is asked to stop (SIGTERM, SIGINT),
// so the orderly shutdown runs instead of an abrupt end.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    QuitOnSignal();
    ~QuitOnSignal() override;

private:
    QSocketNotifier* m_notifier = nullptr;
};
