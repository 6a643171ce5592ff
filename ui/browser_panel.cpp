#include "ui/browser_panel.h"

#include "outside/quillon_web/web_message.h"
#include "platform/process.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QStackedLayout>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using web_message::Command;

namespace {

constexpr const char* kHelperName = "quillon-web";
// How long an ending helper has to end its engine's processes by itself.
constexpr int kHelperGraceMs = 5000;

}  // namespace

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
    if (web_engine_usable() && start_helper())
        return;
    make_placeholder();
}

// The helper gets one end of a socket pair as its channel and finds the
// panel's host window in its first message. It is the program's child in a
// process group of its own: it ends with the program, however that ends, and
// the group holds the engine's processes too.
bool BrowserPanel::start_helper()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    platform::SpawnOptions options;
    options.end_with_program = true;
    options.own_process_group = true;
    options.null_input = true;
    options.descriptors = {{ends[1], web_message::kChannelDescriptor}};
    const std::optional<int> helper = platform::spawn_detached(platform::program_path(kHelperName), {}, options);
    ::close(ends[1]);
    if (!helper) {
        ::close(ends[0]);
        return false;
    }
    m_helper_pid = *helper;
    m_channel = new QLocalSocket(this);
    m_channel->setSocketDescriptor(ends[0]);
    connect(m_channel, &QLocalSocket::readyRead, this, &BrowserPanel::read_channel);
    connect(m_channel, &QLocalSocket::disconnected, this, &BrowserPanel::helper_failed);

    m_host = new QWidget(this);
    m_host->setAttribute(Qt::WA_NativeWindow);
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    layout->addWidget(m_host);
    layout->setCurrentWidget(m_host);
    send({Command::embed,
          {web_message::number(static_cast<qint64>(m_host->winId())), web_message::number(width()), web_message::number(height())}});
    return true;
}

// The helper ends when its channel closes; whatever of its group is left
// after a while is ended.
void BrowserPanel::end_helper()
{
    if (!m_channel)
        return;
    m_channel->disconnect(this);
    send({Command::quit, {}});
    m_channel->flush();
    m_channel->abort();
    m_channel->deleteLater();
    m_channel = nullptr;
    m_received.clear();
    const int group = m_helper_pid;
    m_helper_pid = 0;
    QTimer::singleShot(kHelperGraceMs, qApp, [group] { platform::terminate_process_group(group); });
    delete m_host;
    m_host = nullptr;
}

// A helper that ended without being asked (it crashed, or could not show
// anything) or that sent nonsense: the placeholder takes its place, and it
// stays (no helper starts again) until the window comes back into sight.
void BrowserPanel::helper_failed()
{
    if (!m_channel)
        return;
    end_helper();
    make_placeholder();
}

void BrowserPanel::read_channel()
{
    m_received += m_channel->readAll();
    for (;;) {
        web_message::Taken taken = web_message::take(m_received);
        if (taken.status == web_message::Taken::Status::incomplete)
            return;
        if (taken.status != web_message::Taken::Status::message || taken.message.command != Command::history) {
            qWarning("the page helper's channel failed: %s",
                     qPrintable(taken.status == web_message::Taken::Status::malformed ? taken.error : QStringLiteral("a command the helper never sends")));
            return helper_failed();
        }
        m_shown_page = QUrl::fromEncoded(taken.message.arguments[0]);
        m_shown_history = taken.message.arguments[1];
    }
}

void BrowserPanel::send(const web_message::Message& message)
{
    if (m_channel)
        m_channel->write(web_message::encode(message));
}

void BrowserPanel::release_engine()
{
    end_helper();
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
        if (m_channel && m_shown_page.isValid() && !m_shown_page.isEmpty()) {
            m_page = m_shown_page;
            m_saved_history = m_shown_history;
        }
        m_shown_page.clear();
        m_shown_history.clear();
        release_engine();
        return;
    }
    if (m_page.isEmpty())
        return;  // nothing to show yet: the engine waits for the first page
    make_engine();
    send({Command::show_page, {m_page.toEncoded(), m_saved_history}});
    m_saved_history.clear();
}

bool BrowserPanel::web_engine_usable()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BrowserPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    send({Command::resize, {web_message::number(width()), web_message::number(height())}});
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
    m_shown_page.clear();
    m_shown_history.clear();
    make_engine();
    show_placeholder();
    send({Command::show_page, {page.toEncoded(), {}}});
}

void BrowserPanel::make_placeholder()
{
    if (m_placeholder)
        return;
    m_placeholder = new QLabel(this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setText(QStringLiteral("网页暂时无法显示"));
    connect(m_placeholder, &QLabel::linkActivated, this,
            [](const QString& link) { platform::open_with_desktop(link.toStdString()); });
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    layout->addWidget(m_placeholder);
    layout->setCurrentWidget(m_placeholder);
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

// The login is a post: its address holds no password, and the form travels
// only over the helper's channel.
void BrowserPanel::forum_login(const QUrl& login_page, const QByteArray& form)
{
    m_forum_page = login_page;
    ++m_forum_logins;
    make_engine();
    send({Command::forum_login, {login_page.toEncoded(), form}});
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
    send({Command::clear_cache, {}});
}
