// The page helper's side of the browser panel: the two web views in one
// private, memory-only profile, inside a window that the client's panel
// hosts, driven by the messages of the client's channel. `wb2` shows the
// service's page and covers `wb1`, which keeps the forum login alive.
//
// The helper lives as long as its channel: when the client closes it (it
// hides its window, or it ended), the helper ends, and with it every process
// of the engine.
#pragma once

#include "outside/quillon_web/web_message.h"

#include <QLocalSocket>
#include <QObject>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class QWindow;

class WebHost : public QObject {
    Q_OBJECT

public:
    explicit WebHost(int channel_descriptor);
    ~WebHost() override;

    bool connected() const { return m_channel.state() == QLocalSocket::ConnectedState; }

private:
    void read_channel();
    void follow(const web_message::Message& message);
    void embed(const QByteArrayList& arguments);
    void resize(const QByteArrayList& arguments);
    void show_page(const QUrl& page, const QByteArray& history);
    void forum_login(const QUrl& login_page, const QByteArray& form);
    void report_history();
    void fail(const QString& error);

    QLocalSocket m_channel;
    QByteArray m_received;
    // Declared in this order so that the views go first, then the window
    // they are embedded in, then their profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWindow> m_host;
    std::unique_ptr<QWidget> m_window;
    QWebEngineView* wb1 = nullptr;
    QWebEngineView* wb2 = nullptr;
};
