// The browser panel of the main window: `wb2` shows the service's page and
// covers `wb1`, which keeps the forum login alive. Both use one private,
// memory-only profile, so nothing they load (the forum login included) is
// written to disk or kept in a history. Where the web engine cannot run (the
// offscreen platform, no display) a plain placeholder stands in and the
// window works on.
//
// The engine's helper processes hold 50 to 80 MB each, so the engine is made
// only when there is a page to show and released while the window is out of
// sight (suspended); it is made again, on the page it showed, when the window
// returns.
#pragma once

#include <QColor>
#include <QUrl>
#include <QWidget>

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

class BrowserPanel : public QWidget {
    Q_OBJECT

public:
    explicit BrowserPanel(QWidget* parent = nullptr);
    ~BrowserPanel() override;

    // Whether the web engine can run on this display.
    static bool web_engine_usable();

    bool has_browser() const { return wb2 != nullptr; }
    // Whether the panel holds its engine (the web views, or the placeholder).
    bool engine_made() const { return wb2 != nullptr || m_placeholder != nullptr; }
    // Suspended, the engine is released and what is asked of the panel is
    // only noted; back from it, the engine shows the page it showed before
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

private:
    static void set_engine_flags();
    void make_engine();
    void release_engine();
    void show_placeholder();

    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* wb1 = nullptr;
    QWebEngineView* wb2 = nullptr;
    QLabel* m_placeholder = nullptr;
    QUrl m_page;
    QUrl m_forum_page;
    QByteArray m_saved_history;  // wb2's, while the engine is released
    bool m_suspended = false;
    int m_forum_logins = 0;
    int m_cache_clears = 0;
    QColor m_link_colour = Qt::blue;
};
