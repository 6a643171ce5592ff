// The browser panel of the main window: the service's page and, behind it,
// the forum login, shown by the page helper `quillon-web` in a window that
// the panel hosts. The helper keeps both in one private, memory-only profile,
// so nothing they load (the forum login included) is written to disk or kept
// in a history. The web engine lives only in the helper and the processes it
// starts: the program itself carries none of it.
//
// The helper is started only when there is a page to show and ended while
// the window is out of sight (suspended); it is started again, on the page it
// showed, when the window returns. Where it cannot run (no X display, the
// helper missing, failing or ending on its own) a plain placeholder stands in
// and the window works on; a helper that ended on its own is tried again only
// when the window comes back into sight.
#pragma once

#include <QColor>
#include <QUrl>
#include <QWidget>

namespace web_message {
struct Message;
}

class QLabel;
class QLocalSocket;

class BrowserPanel : public QWidget {
    Q_OBJECT

public:
    explicit BrowserPanel(QWidget* parent = nullptr);
    ~BrowserPanel() override;

    // Whether the helper's window can be hosted on this display (X11).
    static bool web_engine_usable();

    // Whether a page helper runs for the panel.
    bool has_browser() const { return m_channel != nullptr; }
    // Whether the panel holds its engine (a page helper, or the placeholder).
    bool engine_made() const { return m_channel != nullptr || m_placeholder != nullptr; }
    // Suspended, the helper ends and what is asked of the panel is only
    // noted; back from it, a new helper shows the page the last one showed
    // (its history included). The forum login is not repeated here: the
    // window posts it again, since a new engine starts logged out.
    void set_suspended(bool suspended);
    bool suspended() const { return m_suspended; }
    // `wb2` shows `page`.
    void show_page(const QUrl& page);
    // `wb1` posts the forum's login form, then forgets its history.
    void forum_login(const QUrl& login_page, const QByteArray& form);
    // Drops cached pages (the profile keeps them in memory only) of the pages
    // whose address contains `text`; nothing while no engine is made.
    void clear_cache(const QString& text);

    // The colour of the placeholder's link, to suit the edition's skin.
    void set_link_colour(const QColor& colour);

    QUrl page() const { return m_page; }
    QUrl forum_page() const { return m_forum_page; }
    int forum_logins() const { return m_forum_logins; }
    int cache_clears() const { return m_cache_clears; }
    // The page helper's process id while one runs (its process group's too).
    int helper_process() const { return m_helper_pid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void make_engine();
    bool start_helper();
    void end_helper();
    void helper_failed();
    void read_channel();
    void send(const web_message::Message& message);
    void release_engine();
    void make_placeholder();
    void show_placeholder();

    QLocalSocket* m_channel = nullptr;
    QWidget* m_host = nullptr;  // the native window the helper's window lives in
    QLabel* m_placeholder = nullptr;
    int m_helper_pid = 0;
    QByteArray m_received;
    QUrl m_page;
    QUrl m_forum_page;
    QUrl m_shown_page;           // where the helper's page view is, as it last said
    QByteArray m_shown_history;  // and its history
    QByteArray m_saved_history;  // the page view's, while no helper runs
    bool m_suspended = false;
    int m_forum_logins = 0;
    int m_cache_clears = 0;
    QColor m_link_colour = Qt::blue;
};
