#include "outside/quillon_web/web_host.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QStackedLayout>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <cstdio>

using web_message::Command;

WebHost::WebHost(int channel_descriptor)
    : m_profile(std::make_unique<QWebEngineProfile>())  // no storage name: off the record
    , m_window(std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint))
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* layout = new QStackedLayout(m_window.get());
    wb1 = new QWebEngineView(m_profile.get(), m_window.get());
    wb2 = new QWebEngineView(m_profile.get(), m_window.get());
    layout->addWidget(wb1);
    layout->addWidget(wb2);
    layout->setCurrentWidget(wb2);  // the service's page covers the forum login
    connect(wb2, &QWebEngineView::loadFinished, this, &WebHost::report_history);

    connect(&m_channel, &QLocalSocket::readyRead, this, &WebHost::read_channel);
    connect(&m_channel, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_channel.setSocketDescriptor(channel_descriptor);
}

WebHost::~WebHost() = default;

void WebHost::read_channel()
{
    m_received += m_channel.readAll();
    for (;;) {
        web_message::Taken taken = web_message::take(m_received);
        if (taken.status == web_message::Taken::Status::incomplete)
            return;
        if (taken.status == web_message::Taken::Status::malformed)
            return fail(taken.error);
        follow(taken.message);
    }
}

void WebHost::follow(const web_message::Message& message)
{
    const QByteArrayList& arguments = message.arguments;
    switch (message.command) {
    case Command::embed:
        return embed(arguments);
    case Command::resize:
        return resize(arguments);
    case Command::show_page:
        return show_page(QUrl::fromEncoded(arguments[0]), arguments[1]);
    case Command::forum_login:
        return forum_login(QUrl::fromEncoded(arguments[0]), arguments[1]);
    case Command::clear_cache:
        // The engine cannot drop single entries; its cache lives in memory
        // only, so clearing all of it loses nothing the user keeps.
        return m_profile->clearHttpCache();
    case Command::quit:
        return QCoreApplication::quit();
    case Command::history:
        return fail(QStringLiteral("the client sent a page history"));
    }
}

// The window goes inside the client's host window before it is shown, so it
// never appears on the screen on its own.
void WebHost::embed(const QByteArrayList& arguments)
{
    const auto id = web_message::to_number(arguments[0]);
    const auto width = web_message::to_number(arguments[1]);
    const auto height = web_message::to_number(arguments[2]);
    if (!id || !width || !height || m_host)
        return fail(QStringLiteral("a wrong embed message"));
    m_host.reset(QWindow::fromWinId(static_cast<WId>(*id)));
    m_window->winId();  // makes its native window, to give it its parent
    m_window->windowHandle()->setParent(m_host.get());
    m_window->setGeometry(0, 0, static_cast<int>(*width), static_cast<int>(*height));
    m_window->show();
}

void WebHost::resize(const QByteArrayList& arguments)
{
    const auto width = web_message::to_number(arguments[0]);
    const auto height = web_message::to_number(arguments[1]);
    if (!width || !height)
        return fail(QStringLiteral("a wrong resize message"));
    m_window->resize(static_cast<int>(*width), static_cast<int>(*height));
}

// With a history (the one the client kept while no helper ran) the view goes
// back to where the user was, with the way back; otherwise it loads the page.
void WebHost::show_page(const QUrl& page, const QByteArray& history)
{
    if (!history.isEmpty()) {
        QDataStream stream(history);
        stream >> *wb2->history();
        if (stream.status() == QDataStream::Ok && wb2->history()->count() > 0)
            return;
    }
    wb2->load(page);
}

void WebHost::forum_login(const QUrl& login_page, const QByteArray& form)
{
    QWebEngineHttpRequest request(login_page, QWebEngineHttpRequest::Post);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setPostData(form);
    wb1->load(request);
    // The login is a post: its address holds no password, and no entry of it is kept.
    connect(
        wb1, &QWebEngineView::loadFinished, wb1, [view = wb1] { view->history()->clear(); },
        Qt::SingleShotConnection);
}

// The client keeps where the page view is, with its way back, so that a
// later helper shows the same.
void WebHost::report_history()
{
    if (!wb2->url().isValid() || wb2->url().isEmpty())
        return;
    QByteArray history;
    QDataStream stream(&history, QIODevice::WriteOnly);
    stream << *wb2->history();
    m_channel.write(web_message::encode({Command::history, {wb2->url().toEncoded(), history}}));
}

// A channel that carries nonsense cannot be followed any further. The error
// names what was wrong, never what a message held.
void WebHost::fail(const QString& error)
{
    std::fprintf(stderr, "quillon-web: %s\n", qPrintable(error));
    m_channel.abort();
    QCoreApplication::exit(1);
}
