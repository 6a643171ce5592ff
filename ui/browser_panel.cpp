#include "ui/browser_panel.h"

#include "platform/process.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

BrowserPanel::BrowserPanel(QWidget* parent)
    : QWidget(parent)
{
    new QStackedLayout(this);
}

BrowserPanel::~BrowserPanel()
{
    release_engine();
}

void BrowserPanel::make_engine()
{
    if (engine_made() || m_suspended)
        return;
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    if (!web_engine_usable()) {
        m_placeholder = new QLabel(this);
        m_placeholder->setAlignment(Qt::AlignCenter);
        m_placeholder->setWordWrap(true);
        m_placeholder->setText(QStringLiteral("网页暂时无法显示"));
        connect(m_placeholder, &QLabel::linkActivated, this,
                [](const QString& link) { platform::open_with_desktop(link.toStdString()); });
        layout->addWidget(m_placeholder);
        show_placeholder();
        return;
    }
    set_engine_flags();
    m_profile = new QWebEngineProfile(this);  // no storage name: off the record
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    wb1 = new QWebEngineView(m_profile, this);
    wb2 = new QWebEngineView(m_profile, this);
    layout->addWidget(wb1);
    layout->addWidget(wb2);
    layout->setCurrentWidget(wb2);  // the service's page covers the forum login
}

// The engine reads its flags once, when the first profile is made. The two
// pages come from the same service: one renderer serves both. Without its
// sandbox (as root, in the tests and the demo) the engine's zygote isolates
// nothing and would outlive every page, so the helpers start on their own and
// all of them end with the panel's engine.
void BrowserPanel::set_engine_flags()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QByteArrayList wanted = {"--process-per-site"};
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        wanted << "--no-zygote";
    for (const QByteArray& flag : wanted) {
        if (!flags.split(' ').contains(flag))
            flags += ' ' + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// The pages go before their profile; with the last page of the profile the
// engine's renderer ends.
void BrowserPanel::release_engine()
{
    delete wb2;
    wb2 = nullptr;
    delete wb1;
    wb1 = nullptr;
    delete m_profile;
    m_profile = nullptr;
    delete m_placeholder;
    m_placeholder = nullptr;
}

void BrowserPanel::set_suspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (suspended) {
        // Where the user went inside the page, with the way back.
        if (wb2 && wb2->url().isValid() && !wb2->url().isEmpty()) {
            m_page = wb2->url();
            m_saved_history.clear();
            QDataStream stream(&m_saved_history, QIODevice::WriteOnly);
            stream << *wb2->history();
        }
        release_engine();
        return;
    }
    if (m_page.isEmpty())
        return;  // nothing to show yet: the engine waits for the first page
    make_engine();
    if (wb2 && !m_saved_history.isEmpty()) {
        QDataStream stream(&m_saved_history, QIODevice::ReadOnly);
        stream >> *wb2->history();
    } else if (wb2) {
        wb2->load(m_page);
    }
    m_saved_history.clear();
}

bool BrowserPanel::web_engine_usable()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void BrowserPanel::set_link_colour(const QColor& colour)
{
    m_link_colour = colour;
    show_placeholder();
}

void BrowserPanel::show_page(const QUrl& page)
{
    m_page = page;
    m_saved_history.clear();  // a page asked for replaces the one left
    make_engine();
    if (wb2)
        wb2->load(page);
    else
        show_placeholder();
}

// The placeholder links to the page, which then opens in the user's browser.
void BrowserPanel::show_placeholder()
{
    if (!m_placeholder || m_page.isEmpty())
        return;
    m_placeholder->setText(QStringLiteral("网页暂时无法显示<br><a href=\"%1\" style=\"color: %2\">在浏览器中打开</a>")
                               .arg(m_page.toString(QUrl::FullyEncoded).toHtmlEscaped(), m_link_colour.name()));
}

void BrowserPanel::forum_login(const QUrl& login_page, const QByteArray& form)
{
    m_forum_page = login_page;
    ++m_forum_logins;
    make_engine();
    if (!wb1)
        return;
    QWebEngineHttpRequest request(login_page, QWebEngineHttpRequest::Post);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setPostData(form);
    wb1->load(request);
    // The login is a post: its address holds no password, and no entry of it is kept.
    connect(
        wb1, &QWebEngineView::loadFinished, wb1, [view = wb1] { view->history()->clear(); },
        Qt::SingleShotConnection);
}

void BrowserPanel::clear_cache(const QString& text)
{
    // The engine is made with the first page, so before it there is nothing to
    // drop. Clearing a fresh engine anyway would race its first navigations:
    // the engine clears asynchronously and a page started meanwhile may never
    // be requested (the blank panel after an automatic login).
    if (text.isEmpty() || !engine_made())
        return;
    ++m_cache_clears;
    // The engine cannot drop single entries; its cache lives in memory only, so
    // clearing all of it when any page could match loses nothing the user keeps.
    if (m_profile)
        m_profile->clearHttpCache();
}
