#include "ui/browser_panel.h"

#include "platform/process.h"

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
    auto* layout = new QStackedLayout(this);
    layout->setStackingMode(QStackedLayout::StackOne);
    if (!web_engine_usable()) {
        m_placeholder = new QLabel(this);
        m_placeholder->setAlignment(Qt::AlignCenter);
        m_placeholder->setWordWrap(true);
        m_placeholder->setText(QStringLiteral("网页暂时无法显示"));
        connect(m_placeholder, &QLabel::linkActivated, this,
                [](const QString& link) { platform::open_with_desktop(link.toStdString()); });
        layout->addWidget(m_placeholder);
        return;
    }
    m_profile = new QWebEngineProfile(this);  // no storage name: off the record
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    wb1 = new QWebEngineView(m_profile, this);
    wb2 = new QWebEngineView(m_profile, this);
    layout->addWidget(wb1);
    layout->addWidget(wb2);
    layout->setCurrentWidget(wb2);  // the service's page covers the forum login
}

// The pages must go before their profile.
BrowserPanel::~BrowserPanel()
{
    delete wb2;
    delete wb1;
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
    ++m_loads;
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
    ++m_loads;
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

bool BrowserPanel::clear_cache(const QString& text)
{
    // A profile that has loaded nothing holds nothing to drop. Clearing it
    // anyway races the first navigations: the engine clears asynchronously and
    // a page started meanwhile may never be requested (the blank panel after
    // an automatic login, which comes quickly after the panel is made).
    if (text.isEmpty() || m_loads == 0)
        return false;
    ++m_cache_clears;
    // The engine cannot drop single entries; its cache lives in memory only, so
    // clearing all of it when any page could match loses nothing the user keeps.
    if (m_profile)
        m_profile->clearHttpCache();
    return true;
}
