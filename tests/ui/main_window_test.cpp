// The main window on the offscreen platform: the first show with the login,
// the edition switch, the panels, the connect button through the real
// controller with a recording dial library, and the close sequence.
#include "ui/ui_main.h"

#include "connection/link_state_event.h"
#include "connection/path_delays.h"
#include "core/kzr_global_context.h"
#include "platform/ipv4.h"
#include "servers/speed_probe.h"
#include "support/recorded_boxes.h"
#include "support/temp_program_folder.h"
#include "support/udp_answerer.h"
#include "support/wait.h"
#include "ui/application_title.h"
#include "ui/browser_panel.h"
#include "ui/delay_graph.h"
#include "ui/link_label.h"
#include "ui/login_popup.h"
#include "ui/picture_button.h"
#include "ui/screenshot.h"
#include "ui/skinned_window.h"
#include "ui/ui_local_net.h"
#include "ui/web_page.h"
#include "ui/window_message.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace {

// What the fakes saw, in order, from whichever thread.
class Calls {
public:
    // Appends under the mutex, because the fakes may run on the controller's worker thread while
    // the test thread reads or clears; the list keeps the order in which callers took the lock.
    void add(const std::string& call)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(call);
    }
    // Returns a copy made under the lock, so a caller can walk it while fakes go on adding.
    std::vector<std::string> list() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    // Searches a snapshot from list(), so the lock is never held during the search; a call
    // recorded twice still just answers true.
    bool contains(const std::string& call) const
    {
        const auto calls = list();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable so that the const list() and contains() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// One recorder shared by the free fake functions, which cannot capture, and by the fixture's
// lambdas; SetUp clears it, and looping tests clear it again on each pass.
Calls g_calls;

// Records the call and drops the callback, so this fake dial library never calls back into the
// controller.
int32_t fake_set_dial_callback(uint32_t, kzr_dial_callback)
{
    g_calls.add("set callback");
    return 0;
}

int32_t fake_dial_up(int32_t protocol, const char*, const char*, const char* server)
{
    g_calls.add("dial up " + std::to_string(protocol) + " " + server);
    return 0;
}

// Called at each hang-up, where a test looks at the window.
std::function<void()> g_on_dial_down;

// Records before running the hook, so a hook set by a test runs while the hang-up is in progress
// and can note how the window looks at that moment.
int32_t fake_dial_down()
{
    g_calls.add("dial down");
    if (g_on_dial_down)
        g_on_dial_down();
    return 0;
}

// Each override records its call with its first argument only; the fixture hands this object to
// the window, so route work shows up in g_calls beside the dial calls.
class RecordingRoutes : public ConnectionRoutes {
public:
    void addServerRoute(const std::string& serverIp) override { g_calls.add("server route " + serverIp); }
    void addOpenvpnRoutes() override { g_calls.add("openvpn routes"); }
    void addTunnelRoutes(const std::string& address) override { g_calls.add("tunnel routes " + address); }
    void addLearnedRoute(const std::string& address, const std::string&) override { g_calls.add("learned route " + address); }
    void removeConnectionRoutes() override { g_calls.add("remove routes"); }
};

// A login window that closes at once with a fixed result.
class LoginStub : public QDialog {
public:
    // The result is what the window receives from the login: tests use 1 for a successful login
    // and 2 for a refused one.
    explicit LoginStub(int result)
        : m_result(result) {}

protected:
    // done() is deferred by a zero timer, so the dialog closes from the event loop after its show
    // has finished, not in the middle of it.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        QTimer::singleShot(0, this, [this] { done(m_result); });
    }

private:
    int m_result;
};

// A skinned login window that notes who owns it when shown, then logs in.
class SkinnedLoginStub : public SkinnedWindow {
public:
    // Both fields are filled at show time, so a test can check them after the window has already
    // closed itself.
    QWidget* owner_when_shown = nullptr;
    QWindow* transient_parent_when_shown = nullptr;

protected:
    void showEvent(QShowEvent* event) override
    {
        SkinnedWindow::showEvent(event);
        owner_when_shown = owner();
        // The native window exists once the widget is being shown, so the transient parent is read
        // here and not earlier.
        transient_parent_when_shown = windowHandle()->transientParent();
        // Closes with 1, the same successful result as LoginStub(1).
        QTimer::singleShot(0, this, [this] { done(1); });
    }
};

// A choice window that, when shown, makes its choice and closes with a result.
class ChoiceStub : public QDialog {
public:
    // choose stands in for what the real choice window would write into the global context before
    // it closes.
    ChoiceStub(std::function<void()> choose, int result)
        : m_choose(std::move(choose))
        , m_result(result) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // choose runs before done(), so the changed values are already in g_context when the
        // window that opened this one looks at the result.
        QTimer::singleShot(0, this, [this] {
            m_choose();
            done(m_result);
        });
    }

private:
    std::function<void()> m_choose;
    int m_result;
};

// Turns the event loop before each check, so posted events, timers and queued signals reach the
// widgets while the test waits; the result is what wait_until returns for the given number of
// seconds, 10 by default.
bool process_until(const std::function<bool()>& condition, int seconds = 10)
{
    return wait_until(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        seconds);
}

class MainWindowTest : public ::testing::Test {
protected:
    // The context is set up before any field of g_context is written, and the skin pictures are
    // copied into the program folder so the window finds them; the first test checks that no
    // message box about a missing skin appears.
    void SetUp() override
    {
        kzr_global_context_init();
        folder.copy_from_build("image");
        for (const char* picture : {"background.bmp", "xck01.bmp", "xck02.bmp", "icon.bmp", "backgroundGame.bmp",
                                    "xck03.bmp", "xck04.bmp", "iconGame.bmp"})
            folder.copy_from_build(picture);
        folder.write_file("settings.ini", "[service]\nweb_site=http://site.test/\n");
        // g_calls is global, so it would otherwise carry calls over from the previous test.
        g_calls.clear();
        // These fields feed the labels the first test reads; the '&' in the password lets that
        // test search for its encoded form "pw%261" in the forum address.
        Tglobal_context& c = *g_context;
        c.account = "alice";
        c.password = "pw&1";
        c.userType = 1;
        c.endDate = "2027-01-01";
        c.localIp = "10.9.8.7";
        c.servname = "电信一区";
        c.servpay = "付费";
    }

    // The window goes first, while the global context it reads and writes still exists.
    void TearDown() override
    {
        window.reset();
        kzr_global_context_free();
    }

    // Builds the window's injected parts from the fixture's fakes; every callback records a fixed
    // string, so a test can compare the exact order of what happened.
    MainWindowParts parts()
    {
        MainWindowParts made;
        // Captures this, so the map is looked up only when the window asks; a test may add a
        // choice window after the window is built, and an id with no entry gives nullptr.
        made.windows = [this](AppWindow id) -> QWidget* {
            if (id == AppWindow::login)
                return login.get();
            const auto found = choices.find(id);
            return found == choices.end() ? nullptr : found->second.get();
        };
        // The three fakes stand in for the dial library, in the order callback, up, down.
        made.services.dialer = {fake_set_dial_callback, fake_dial_up, fake_dial_down};
        // Answers 1 without touching the view or the snapshot.
        made.services.chooseServer = [](ServerChoiceView&, ChoiceSnapshot&) {
            g_calls.add("choose server");
            return 1;
        };
        made.services.vpnLogin = [](std::string&) {
            g_calls.add("vpn login");
            return true;
        };
        made.services.reportHangUp = [](const HangUpReport&, std::string&) {
            g_calls.add("report hang-up");
            return true;
        };
        // No driver step, and pause ignores its delay, so the worker never sleeps during a test.
        made.services.installDriver = [] {};
        made.services.pause = [](std::chrono::milliseconds) {};
        // window is the last member and so is destroyed before routes, boxes and folder, which it
        // may still use.
        made.routes = &routes;
        made.end_program = [] { g_calls.add("end program"); };
        made.end_after_login_refused = [] { g_calls.add("login refused"); };
        // Copied when parts() runs, so a test must set node_status_port before shown_window, as
        // the measuring test does with 5053.
        made.node_status_port = node_status_port;
        return made;
    }

    // The window shown, its first show run to the end with a successful login.
    Tfui_main& shown_window()
    {
        // Replaces any login window set earlier with a successful one; tests needing another login
        // build the window themselves.
        login = std::make_unique<LoginStub>(1);
        window = std::make_unique<Tfui_main>(parts());
        window->show();
        // EXPECT and not ASSERT, since a fatal gtest assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(process_until([&] { return window->first_show_done(); }));
        return *window;
    }

    // Looks the label up by object name through the window; a window must exist.
    QString text_of(const char* label) const { return window->label(QString::fromLatin1(label))->text(); }

    // Lets the worker of the last click end and the window take its messages.
    void settle()
    {
        // Waits until the worker of the last click has stopped, then turns the loop once more so
        // that messages it posted just before ending are delivered.
        ASSERT_TRUE(process_until([&] { return !window->controller().workerRunning(); }));
        QCoreApplication::processEvents();
    }

    TempProgramFolder folder;
    RecordedBoxes boxes;
    RecordingRoutes routes;
    std::unique_ptr<QDialog> login;
    std::map<AppWindow, std::unique_ptr<QDialog>> choices;
    // 53 by default; only the measuring test points it at its local answerer.
    int32_t node_status_port = 53;
    std::unique_ptr<Tfui_main> window;
};

// A network-edition choice with a manual mode, dialAuto false; every value differs from
// game_selection, so expect_current_is can tell which of the two was applied.
Tedition_selection network_selection()
{
    Tedition_selection s;
    s.serverName = "电信一区";
    s.serverId = 12;
    s.serverIp = "10.60.1.12";
    s.localNet_1 = lntel;
    s.localNet = "电信";
    s.dial = 2;
    s.dialName = "模式二";
    s.dialAuto = false;
    return s;
}

// A game-edition choice with game 77, used wherever a test needs the game edition's stored
// selection.
Tedition_selection game_selection()
{
    Tedition_selection s;
    s.serverName = "网通游戏";
    s.serverId = 31;
    s.serverIp = "10.60.2.31";
    s.gameName = "梦幻西游";
    s.gameId = 77;
    s.localNet_1 = lncnc;
    s.localNet = "网通";
    s.dial = 3;
    s.dialName = "模式三";
    s.dialAuto = false;
    return s;
}

// Compares the current fields in g_context with a selection, which is how tests see which
// edition's choice the window made current; game fields are not compared here.
void expect_current_is(const Tedition_selection& s)
{
    const Tglobal_context& c = *g_context;
    EXPECT_EQ(c.servname, s.serverName);
    EXPECT_EQ(c.servid, s.serverId);
    EXPECT_EQ(c.servip, s.serverIp);
    EXPECT_EQ(c.localnet_1, s.localNet_1);
    EXPECT_EQ(c.localnet, s.localNet);
    EXPECT_EQ(c.dial, s.dial);
    EXPECT_EQ(c.dialname, s.dialName);
    EXPECT_EQ(c.dialAuto, s.dialAuto);
}

// With a successful login the first show fills the account labels from the context, opens the
// service page and posts the forum login once, then once more on the forum timer's first tick.
TEST_F(MainWindowTest, FirstShowLogsInShowsTheAccountAndOpensThePages)
{
    g_context->servernet = network_selection();
    Tfui_main& main = shown_window();

    EXPECT_EQ(main.windowTitle(), QStringLiteral("Kestrun网络加速器"));
    EXPECT_EQ(main.size(), QSize(685, 464));
    // Looks through every top-level widget, so a box about a missing skin file would be caught
    // wherever it was shown.
    for (QWidget* widget : QApplication::topLevelWidgets())  // no box about a missing skin file
        EXPECT_EQ(qobject_cast<QMessageBox*>(widget), nullptr);
    EXPECT_EQ(text_of("lblVer"), QStringLiteral("Quillon v5.62"));
    EXPECT_EQ(text_of("lblAccount"), QStringLiteral("alice"));
    EXPECT_EQ(text_of("lbluserType"), QStringLiteral("付费用户"));
    EXPECT_EQ(text_of("lblendtime"), QStringLiteral("2027-01-01"));
    EXPECT_EQ(text_of("lbllocalIp"), QStringLiteral("10.9.8.7"));
    EXPECT_EQ(text_of("lblmsg"), QStringLiteral("加速器准备就绪"));
    EXPECT_EQ(text_of("lbl3"), QStringLiteral("切换到网游加速器"));
    // The relay box and the idle connect button (0 here, 8 in the game edition) are the network
    // edition's look before connecting.
    EXPECT_FALSE(main.relay_box()->isEnabled());
    EXPECT_EQ(main.connect_images(), 0);

    // The service's page in wb2; the forum login posted, without the password in any address.
    EXPECT_FALSE(main.browser()->has_browser());  // offscreen: the placeholder
    // The page is the web_site from settings.ini with "ad/51/index.html" appended.
    EXPECT_EQ(main.browser()->page(), QUrl(QStringLiteral("http://site.test/ad/51/index.html")));
    EXPECT_EQ(main.browser()->forum_page(), QUrl(QStringLiteral("http://site.test/postlogin.php")));
    // Neither a query nor the password's encoded form may appear in the forum address, so the
    // login must be carried some other way than in the URL.
    EXPECT_FALSE(main.browser()->forum_page().hasQuery());
    EXPECT_FALSE(main.browser()->forum_page().toString().contains(QStringLiteral("pw%261")));
    EXPECT_EQ(main.browser()->forum_logins(), 1);
    // The first show clears no cache: the panel has loaded nothing yet, and a
    // clear would race the navigations that follow at once.
    EXPECT_EQ(main.browser()->cache_clears(), 0);
    // Called directly with the host, to show that a later clear does reach the panel.
    main.DeleteIECache(QStringLiteral("site.test"));
    EXPECT_EQ(main.browser()->cache_clears(), 1) << "once pages were loaded, their cache goes";

    // The forum timer first fires after 1000 ms, posts the second login, and is then set to
    // 1800000 ms; the 5-second wait covers the first tick.
    QTimer* bbs = main.timer(QStringLiteral("tmrbbs"));
    ASSERT_NE(bbs, nullptr);
    EXPECT_TRUE(bbs->isActive());
    EXPECT_EQ(bbs->interval(), 1000);
    ASSERT_TRUE(process_until([&] { return main.browser()->forum_logins() == 2; }, 5));
    EXPECT_EQ(bbs->interval(), 1800000);
    EXPECT_TRUE(main.timer(QStringLiteral("tmrmsg"))->isActive());
    // These three timers stay idle until connected; the connected-look test shows tmrdial and
    // tmrTraffic starting on a link-up event.
    for (const char* idle : {"tmrTraffic", "tmrkick", "tmrdial"})
        EXPECT_FALSE(main.timer(QString::fromLatin1(idle))->isActive()) << idle;
    save_screenshot(main, "main-quillon-idle.png");
}

// The login and the choice windows the main window opens must be owned by it, have it as transient
// parent, and centre on it.
TEST_F(MainWindowTest, TheWindowsItOpensStayAboveItAndCentreOnIt)
{
    auto skinned_login = std::make_unique<SkinnedLoginStub>();
    SkinnedLoginStub& login_window = *skinned_login;
    login = std::move(skinned_login);
    window = std::make_unique<Tfui_main>(parts());
    window->show();
    ASSERT_TRUE(process_until([&] { return window->first_show_done(); }));
    EXPECT_EQ(login_window.owner_when_shown, window.get());
    EXPECT_EQ(login_window.transient_parent_when_shown, window->windowHandle());

    // Added after the window was built, which works because the windows lambda reads the map only
    // when asked.
    choices[AppWindow::local_net] = std::make_unique<Tfui_local_net>();
    auto& line = static_cast<Tfui_local_net&>(*choices[AppWindow::local_net]);
    // Moved away from the screen's centre, so a window centred on the screen instead of on its
    // owner would fail the 2-pixel check.
    window->move(40, 30);  // away from the screen's centre
    QCoreApplication::processEvents();
    QWindow* transient_parent = nullptr;
    QPoint offset;
    // Queued before the click; the zero timer fires from the event loop that runs while
    // lblnetClick has the choice window open, records where it sits, then cancels so the click
    // returns.
    QTimer::singleShot(0, &line, [&] {
        transient_parent = line.windowHandle()->transientParent();
        offset = line.frameGeometry().center() - window->frameGeometry().center();
        line.btnCancelClick();
    });
    window->lblnetClick();
    EXPECT_EQ(transient_parent, window->windowHandle());
    // A tolerance of 2 pixels allows for rounding when the two sizes differ by an odd amount.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

// With an opener that returns false, each link falls back to a box naming the page; the previous
// opener is put back afterwards.
TEST_F(MainWindowTest, AWebLinkWithoutABrowserSaysSoAndNamesThePage)
{
    QStringList asked;
    const PageOpener previous = set_page_opener([&](const std::string& url) {
        asked << QString::fromStdString(url);
        return false;
    });
    Tfui_main& main = shown_window();
    emit static_cast<LinkLabel*>(main.label(QStringLiteral("lblWeb")))->clicked();
    main.btnPayClick();
    set_page_opener(previous);

    // The opener gets the full addresses; the pay link carries a query.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("http://site.test/"));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("http://site.test/outLogin.aspx?"))) << asked[1].toStdString();
    // The page without its query: what a user needs to find it, nothing of the account.
    const QString hint = QStringLiteral("提示|无法打开网页：本机没有可以打开网页的程序。\n请在浏览器中访问：");
    // Boxes are recorded as caption and text joined by '|'; the pay box names "outLogin.aspx"
    // without the query that the opener received.
    EXPECT_EQ(boxes.shown, (QStringList{hint + QStringLiteral("http://site.test/"), hint + QStringLiteral("http://site.test/outLogin.aspx")}));
}

// With autoaccelerate set the first show dials by itself; without it nothing is dialled; stored
// mode 1 gives protocol 1 in the recorded dial.
TEST_F(MainWindowTest, AutomaticAccelerationConnectsAfterTheFirstShow)
{
    for (const bool automatic : {false, true}) {
        g_calls.clear();
        g_context->autoaccelerate = automatic;
        Tedition_selection stored = network_selection();
        stored.dial = 1;
        g_context->servernet = stored;
        Tfui_main& main = shown_window();
        settle();
        EXPECT_EQ(g_calls.contains("dial up 1 10.60.1.12"), automatic);
        EXPECT_EQ(main.controller().accelerating(), automatic);
        // Each pass ends by destroying its window, so the next pass builds and shows a new one.
        window.reset();
    }
}

// The offscreen platform has no tray, so minimising must leave the window visible and minimised
// instead of hiding it.
TEST_F(MainWindowTest, WithoutANotificationAreaMinimisingKeepsTheWindowReachable)
{
    Tfui_main& main = shown_window();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen
    main.btnMainMinClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.isMinimized());
}

// Out of sight (in the tray, or minimised where there is no tray) the browser
// panel holds no engine; back on the screen it shows the same page and posts
// the forum login again, since a new engine starts logged out. Offscreen the
// placeholder stands for the engine: it links to the page.
TEST_F(MainWindowTest, OutOfSightTheBrowserPanelLetsItsEngineGoAndShowsThePageOnReturn)
{
    Tfui_main& main = shown_window();
    BrowserPanel& panel = *main.browser();
    const QUrl page(QStringLiteral("http://site.test/ad/51/index.html"));
    // The panel's child widgets stand for its engine: one while in sight, none while away.
    const auto engine = [&] { return panel.findChildren<QWidget*>(); };
    const auto open_from_tray = [&] { main.tray_menu()->findChild<QAction*>(QStringLiteral("mniOpen"))->trigger(); };
    ASSERT_EQ(engine().size(), 1);
    // Both ways of going out of sight, each followed by a return through the tray menu's mniOpen
    // action.
    const struct {
        const char* way;
        std::function<void()> leave;
    } ways[] = {
        {"hidden in the tray", [&] { main.hide(); }},
        {"minimised without a tray", [&] { main.btnMainMinClick(); }},
    };
    // Each pass starts from where the previous one left the window: back on screen, with one more
    // forum login counted.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const int logins = panel.forum_logins();
        way.leave();
        QCoreApplication::processEvents();
        EXPECT_TRUE(engine().isEmpty());
        EXPECT_EQ(panel.forum_logins(), logins) << "no login while out of sight";

        open_from_tray();
        QCoreApplication::processEvents();
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
        ASSERT_EQ(engine().size(), 1);
        const auto* placeholder = qobject_cast<QLabel*>(engine().front());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_TRUE(placeholder->text().contains(page.toString())) << placeholder->text().toStdString();
        EXPECT_EQ(panel.page(), page);
        EXPECT_EQ(panel.forum_logins(), logins + 1);
        EXPECT_EQ(panel.forum_page(), QUrl(QStringLiteral("http://site.test/postlogin.php")));
    }
}

// A page asked for while the window is away is the one it shows on return;
// before the first page there is nothing to make an engine for.
TEST_F(MainWindowTest, TheBrowserPanelMakesItsEngineOnlyForAPageInSight)
{
    // A panel on its own: shown with no page it makes no engine.
    BrowserPanel panel;
    panel.show();
    EXPECT_TRUE(panel.findChildren<QWidget*>().isEmpty()) << "no page yet";
    panel.hide();
    const QUrl later(QStringLiteral("http://site.test/later.html"));
    // While suspended, show_page only records the page; lifting the suspension makes the
    // placeholder for it.
    panel.set_suspended(true);
    panel.show_page(later);
    EXPECT_TRUE(panel.findChildren<QWidget*>().isEmpty());
    panel.set_suspended(false);
    const auto shown = panel.findChildren<QLabel*>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->text().contains(later.toString())) << shown.front()->text().toStdString();
}

// A login closing with 2 must end the program through end_after_login_refused, before the first
// show completes and before any page or forum login.
TEST_F(MainWindowTest, ARefusedLoginEndsTheProgramBeforeAnythingElse)
{
    login = std::make_unique<LoginStub>(2);
    window = std::make_unique<Tfui_main>(parts());
    window->show();
    ASSERT_TRUE(process_until([&] { return g_calls.contains("login refused"); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->first_show_done());
    // The version label is set when the window is built, so it is already there though the login
    // failed.
    EXPECT_EQ(text_of("lblVer"), QStringLiteral("Quillon v5.62"));  // the edition's, from before the login
    EXPECT_TRUE(window->browser()->page().isEmpty());
    EXPECT_EQ(window->browser()->forum_logins(), 0);
}

// The popup shows only when titleIsopen is 1; each pass builds a new window and destroys it at the
// end.
TEST_F(MainWindowTest, TheLoginPopupShowsWhenTheServiceAsksForIt)
{
    for (const int open : {0, 1}) {
        g_context->titleIsopen = open;
        g_context->titleText = "公告";
        g_context->titleMsg = "新节点上线";
        g_context->titleUrl = "http://site.test/news";
        Tfui_main& main = shown_window();
        EXPECT_EQ(main.popup()->isVisible(), open == 1) << open;
        if (open == 1) {
            EXPECT_EQ(main.popup()->title(), QStringLiteral("公告"));
            EXPECT_EQ(main.popup()->link(), QStringLiteral("http://site.test/news"));
            // The text joins the account, its user-type label and titleMsg from the context.
            EXPECT_EQ(main.popup()->text(),
                      QStringLiteral("用户名：alice   用户类型：付费用户\n\n\n新节点上线\n点击查看详情。"));
            EXPECT_EQ(main.popup()->timeout_seconds(), 15);
            EXPECT_TRUE(main.popup()->has_background());
            EXPECT_EQ(main.popup()->size(), QSize(249, 169));
            // The condition never holds, so this just turns the event loop for one second; the
            // false result is ignored.
            process_until([] { return false; }, 1);  // let it slide in
            save_screenshot(*main.popup(), "login-popup.png");
        }
        window.reset();
    }
}

// Each switch makes the other edition's stored selection current and swaps panels, buttons and
// labels; switching back leaves the game edition's stored selection as it was.
TEST_F(MainWindowTest, SwitchingToTheGameEditionAndBackRestoresTheNetworkChoices)
{
    g_context->servernet = network_selection();
    g_context->serverGame = game_selection();
    Tfui_main& main = shown_window();
    expect_current_is(network_selection());

    // lbl3Click turns versionType from 0 to 1 and applies serverGame.
    main.lbl3Click();
    EXPECT_EQ(g_context->versionType, 1);
    expect_current_is(game_selection());
    EXPECT_EQ(g_context->gameName, "梦幻西游");
    EXPECT_EQ(text_of("lblGameSelect1"), QStringLiteral("梦幻西游"));
    EXPECT_EQ(text_of("lblGameServer1"), QStringLiteral("网通游戏"));
    EXPECT_EQ(text_of("lblgameNetType1"), QStringLiteral("网通"));
    EXPECT_EQ(text_of("lblGamedial1"), QStringLiteral("模式三"));
    EXPECT_EQ(text_of("lbl3"), QStringLiteral("切换到网络加速器"));
    EXPECT_EQ(text_of("lblVer"), QStringLiteral("Marsel v2.05"));
    EXPECT_TRUE(main.game_panel()->isVisible());
    EXPECT_FALSE(main.network_panel()->isVisible());
    EXPECT_TRUE(main.net_button()->isEnabled());
    EXPECT_FALSE(main.game_button()->isEnabled());
    // 8 is the game edition's idle connect button; the network edition's is 0.
    EXPECT_EQ(main.connect_images(), 8);

    main.lbl3Click();
    EXPECT_EQ(g_context->versionType, 0);
    expect_current_is(network_selection());
    // Back in the network edition the current game name and id are cleared.
    EXPECT_EQ(g_context->gameName, "");
    EXPECT_EQ(g_context->gameId, 0);
    EXPECT_EQ(text_of("lblserver"), QStringLiteral("电信一区"));
    EXPECT_EQ(text_of("lblnet"), QStringLiteral("电信"));
    EXPECT_EQ(text_of("lblDial"), QStringLiteral("模式二"));
    EXPECT_EQ(text_of("lbl3"), QStringLiteral("切换到网游加速器"));
    EXPECT_EQ(text_of("lblVer"), QStringLiteral("Quillon v5.62"));
    EXPECT_TRUE(main.network_panel()->isVisible());
    EXPECT_FALSE(main.game_panel()->isVisible());
    EXPECT_FALSE(main.net_button()->isEnabled());
    EXPECT_TRUE(main.game_button()->isEnabled());
    EXPECT_EQ(main.connect_images(), 0);
    // The game edition's choices were kept for the next switch.
    EXPECT_EQ(g_context->serverGame.gameName, "梦幻西游");
    EXPECT_EQ(g_context->serverGame.serverId, 31);
}

// Each row stores a mode with dialAuto true; a non-zero mode turns dialAuto off and is named in
// the edition's mode label, and mode 0 keeps it on and shows the automatic name.
TEST_F(MainWindowTest, AStoredModeTurnsTheAutomaticChoiceOffAndIsNamed)
{
    const struct {
        uint8_t edition;
        int32_t dial;
        const char* label;
        const char* name;
    } cases[] = {
        {0, 9, "lblDial", "模式二"},
        {1, 9, "lblGamedial1", "模式二"},
        {0, 5, "lblDial", "模式一"},
        {0, 3, "lblDial", "模式三"},
        {0, 0, "lblDial", "自动"},
        {1, 0, "lblGamedial1", "自动"},
    };
    // A new window per row, since the stored selection is read when the window is shown.
    for (const auto& row : cases) {
        Tedition_selection stored;
        stored.dial = row.dial;
        stored.dialAuto = true;
        g_context->versionType = row.edition;
        (row.edition == 1 ? g_context->serverGame : g_context->servernet) = stored;
        shown_window();
        EXPECT_EQ(text_of(row.label), QString::fromUtf8(row.name)) << "dial " << row.dial;
        EXPECT_EQ(g_context->dialAuto, row.dial == 0) << "dial " << row.dial;
        window.reset();
    }
}

// With result 1 the label shows the value the choice window wrote; with result 2 the stub still
// writes it, so an unchanged label shows the window reloads the label only on OK.
TEST_F(MainWindowTest, TheGamePanelShowsWhatItsChoiceWindowChose)
{
    const struct {
        AppWindow window;
        // A pointer to member, called as (main.*row.click)().
        void (Tfui_main::*click)();
        const char* label;
        std::function<void()> choose;
    } cases[] = {
        {AppWindow::game, &Tfui_main::lblGameSelect1Click, "lblGameSelect1", [] { g_context->gameName = "新游戏"; }},
        {AppWindow::dial, &Tfui_main::lblGamedial1Click, "lblGamedial1", [] { g_context->dialname = "模式一"; }},
        {AppWindow::local_net, &Tfui_main::lblgameNetType1Click, "lblgameNetType1", [] { g_context->localnet = "电信"; }},
        {AppWindow::server, &Tfui_main::lblGameServer1Click, "lblGameServer1", [] { g_context->servname = "电信九区"; }},
    };
    std::string chosen;
    for (const auto& row : cases) {
        for (const int result : {1, 2}) {  // OK, then cancel
            g_context->versionType = 1;
            g_context->serverGame = game_selection();
            // Only this row's window is registered; any other id gets nullptr.
            choices.clear();
            choices[row.window] = std::make_unique<ChoiceStub>(row.choose, result);
            Tfui_main& main = shown_window();
            const QString before = text_of(row.label);
            (main.*row.click)();
            QCoreApplication::processEvents();
            const QString after = text_of(row.label);
            EXPECT_EQ(after != before, result == 1) << row.label << " result " << result;
            if (result == 1)
                chosen += after.toStdString() + " ";
            window.reset();
        }
    }
    // The labels after each OK, in row order, each followed by a space.
    EXPECT_EQ(chosen, "新游戏 模式一 电信 电信九区 ");
}

// versionType is left at the network edition, so the game choice window must not open and choose
// never runs.
TEST_F(MainWindowTest, TheGameWindowOpensOnlyInTheGameEdition)
{
    bool opened = false;
    choices[AppWindow::game] = std::make_unique<ChoiceStub>([&] { opened = true; }, 1);
    Tfui_main& main = shown_window();
    main.lblGameSelect1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

// No game id and no custom game stops the connect with a box; a custom game or a real id starts
// it.
TEST_F(MainWindowTest, TheConnectButtonInTheGameEditionNeedsAGame)
{
    const struct {
        int32_t gameId;
        bool custom;
        bool starts;
    } cases[] = {{0, false, false}, {0, true, true}, {77, false, true}};
    // Set so the box's caption is known to the test.
    set_application_title(QStringLiteral("Kestrun网游加速器"));
    for (const auto& row : cases) {
        g_calls.clear();
        boxes.shown.clear();
        g_context->versionType = 1;
        Tedition_selection stored = game_selection();
        stored.gameId = row.gameId;
        stored.dial = 1;
        g_context->serverGame = stored;
        g_context->gameIsdefine = row.custom;
        Tfui_main& main = shown_window();
        main.btnConnectClick();
        settle();
        if (row.starts) {
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(',').toStdString();
            EXPECT_TRUE(g_calls.contains("vpn login"));
            EXPECT_TRUE(g_calls.contains("dial up 1 10.60.2.31"));
        } else {
            // A plain box: captioned with the application's title.
            EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("Kestrun网游加速器|还没有选择游戏，请先选择游戏再启动加速")});
            // Empty because nothing at all was recorded: no worker ran, so no login, route or
            // dial.
            EXPECT_TRUE(g_calls.list().empty());  // no worker, nothing asked or dialled
            EXPECT_FALSE(main.controller().accelerating());
        }
        window.reset();
    }
}

// Closing while connected hangs up out of sight, removes the routes and then ends the program;
// closing while idle only ends it.
TEST_F(MainWindowTest, ClosingDisconnectsARunningConnectionBeforeTheProgramEnds)
{
    for (const bool connected : {true, false}) {
        g_calls.clear();
        Tedition_selection stored = network_selection();
        stored.dial = 1;
        g_context->servernet = stored;
        Tfui_main& main = shown_window();
        if (connected) {
            main.btnConnectClick();
            settle();
            ASSERT_TRUE(main.controller().accelerating());
            ASSERT_TRUE(g_calls.contains("dial up 1 10.60.1.12"));
        }
        // Cleared after connecting so that only what closing does is compared.
        g_calls.clear();
        bool shown_at_hang_up = true;
        g_on_dial_down = [&] { shown_at_hang_up = main.isVisible(); };
        main.close();
        // Cleared before the lambda's captured locals go out of scope.
        g_on_dial_down = nullptr;
        if (connected)
            EXPECT_FALSE(shown_at_hang_up) << "the window waits out the hang-up out of sight";
        const std::vector<std::string> expected =
            connected ? std::vector<std::string>{"dial down", "remove routes", "end program"}
                      : std::vector<std::string>{"end program"};
        EXPECT_EQ(g_calls.list(), expected) << "connected " << connected;
        EXPECT_FALSE(main.controller().accelerating());
        window.reset();
    }
}

// The worker stops on the expired account to ask a question; destroying the window then must still
// answer it with a box and must not dial.
TEST_F(MainWindowTest, AWindowGoingAwayStillAnswersTheWorkersQuestion)
{
    g_context->expired = true;  // the worker asks whether to renew
    Tedition_selection stored = network_selection();
    stored.dial = 1;
    g_context->servernet = stored;
    Tfui_main& main = shown_window();
    main.btnConnectClick();
    // wait_until, not process_until: no event is processed before the window is destroyed.
    ASSERT_TRUE(wait_until([] { return g_calls.contains("vpn login"); }));
    window.reset();  // without a turn of the event loop
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|该付费用户已经过期，请充值！")});
    EXPECT_FALSE(g_calls.contains("dial up 1 10.60.1.12"));
}

// The tray's exit hangs up and reports the hang-up before ending, and this sequence is recorded
// even though this test never connected.
TEST_F(MainWindowTest, TheExitCommandOfTheTrayHangsUpReportsAndEnds)
{
    Tedition_selection stored = network_selection();
    stored.dial = 1;
    g_context->servernet = stored;
    Tfui_main& main = shown_window();
    g_calls.clear();
    QAction* exit = main.tray_menu()->findChild<QAction*>(QStringLiteral("N9"));
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text(), QStringLiteral("退出"));
    bool shown_at_hang_up = true;
    g_on_dial_down = [&] { shown_at_hang_up = main.isVisible(); };
    exit->trigger();
    g_on_dial_down = nullptr;
    // The window is already out of sight when the dial library hangs up.
    EXPECT_FALSE(shown_at_hang_up);
    EXPECT_EQ(g_calls.list(), (std::vector<std::string>{"dial down", "report hang-up", "end program"}));
}

// Each menu's actions, in order, with object name and text.
TEST_F(MainWindowTest, MenusCarryTheirItems)
{
    Tfui_main& main = shown_window();
    const struct {
        QMenu* menu;
        std::vector<std::pair<const char*, const char*>> items;
    } menus[] = {
        {main.tray_menu(), {{"mniOpen", "打开主界面"}, {"mniAbout", "显示流量"}, {"mniExit", "显示提示"}, {"N5", "关于"}, {"N9", "退出"}}},
        {main.settings_menu(),
         {{"N1", "新手指南"}, {"N2", "访问官网"}, {"N3", "建议投诉"}, {"N4", "视频帮助"}, {"N10", "基本设置"}, {"N8", "关于"}}},
        {main.close_menu(), {{"N6", "最小化"}, {"N7", "关闭"}}},
    };
    for (const auto& each : menus) {
        const QList<QAction*> actions = each.menu->actions();
        // Cast because the action list's size is a qsizetype and the table's a size_t.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(each.items.size())) << each.menu->objectName().toStdString();
        for (size_t i = 0; i < each.items.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(each.items[i].first));
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(each.items[i].second));
        }
    }
}

// The traffic item does nothing while idle; once connected each trigger toggles the item and the
// controller's traffic hint.
TEST_F(MainWindowTest, TheTrafficItemChangesOnlyWhileAccelerating)
{
    Tedition_selection stored = network_selection();
    stored.dial = 1;
    g_context->servernet = stored;
    Tfui_main& main = shown_window();
    QAction* traffic = main.tray_menu()->findChild<QAction*>(QStringLiteral("mniAbout"));
    ASSERT_NE(traffic, nullptr);
    traffic->trigger();
    EXPECT_FALSE(traffic->isChecked());
    EXPECT_FALSE(main.controller().showTrafficHint());

    main.btnConnectClick();
    settle();
    ASSERT_TRUE(main.controller().accelerating());
    traffic->trigger();
    EXPECT_TRUE(traffic->isChecked());
    EXPECT_TRUE(main.controller().showTrafficHint());
    traffic->trigger();
    EXPECT_FALSE(main.controller().showTrafficHint());
    // Closing runs the hang-up sequence while the fakes and the fixture still exist.
    main.close();
}

// Even when enabled by hand, a click while idle is undone, a box asks to start first, and the
// local IP label is untouched.
TEST_F(MainWindowTest, TheRelayNeedsARunningAccelerator)
{
    Tfui_main& main = shown_window();
    main.relay_box()->setEnabled(true);
    main.relay_box()->click();
    EXPECT_FALSE(main.relay_box()->isChecked());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("提示|请先运行加速器再使用该功能！")});
    EXPECT_EQ(text_of("lbllocalIp"), QStringLiteral("10.9.8.7"));
}

TEST_F(MainWindowTest, TheChoiceWindowsMessageRefreshesTheNetworkPanel)
{
    Tfui_main& main = shown_window();
    g_context->servauto = false;
    g_context->servname = "网通三区";
    // With a first parameter of 2 the server label is not reloaded; with 3 it shows the name just
    // written to g_context.
    post_window_message(&main, kMsgRefreshSelection, 2, 0);
    QCoreApplication::processEvents();
    EXPECT_NE(text_of("lblserver"), QStringLiteral("网通三区"));
    post_window_message(&main, kMsgRefreshSelection, 3, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(text_of("lblserver"), QStringLiteral("网通三区"));
}

// Each code sets its own button image and run picture; the status icon stays 1 and the computer
// picture is never cleared.
TEST_F(MainWindowTest, ConnectVisualsChangeOnlyWhatTheirCodeNames)
{
    g_context->servernet = network_selection();
    Tfui_main& main = shown_window();
    const struct {
        int code;
        int button;
        int run;
        const char* balloon;
    } steps[] = {
        {0, 0, 0, "加速器已停止！"},
        {1, 0, 1, ""},
        {2, 4, 2, "加速器开启！\r\n电信一区|付费"},
        {3, 0, 2, ""},
        {1, 0, 1, ""},
        {4, 8, 1, ""},
        {5, 12, 2, "加速器开启！\r\n电信一区|付费"},
        {6, 8, 0, "加速器已停止！"},
    };
    for (const auto& step : steps) {
        main.setConnectVisual(step.code);
        EXPECT_EQ(main.connect_images(), step.button) << "code " << step.code;
        EXPECT_EQ(main.run_picture(), step.run) << "code " << step.code;
        EXPECT_EQ(main.status_icon(), 1) << "code " << step.code;
        // An empty balloon in the table means this step is not checked, not that no balloon was
        // shown.
        if (*step.balloon) {
            EXPECT_EQ(main.last_balloon(), QString::fromUtf8(step.balloon)) << "code " << step.code;
        }
        EXPECT_FALSE(main.label(QStringLiteral("imgPC"))->pixmap().isNull());
    }
}

// A node that answers every status probe at once.
std::vector<ScriptedAnswer> node_answer(const std::vector<uint8_t>& probe)
{
    // Only probes of exactly kLongProbeSize get a reply; any other size gets none.
    if (probe.size() != kLongProbeSize)
        return {};
    // The figures after the header are decoded and sent back as one long probe, at once.
    const LongProbe reply = encode_long_probe(decode_stat(probe.data() + kProbeHeaderSize));
    return {{std::vector<uint8_t>(reply.begin(), reply.end())}};
}

TEST_F(MainWindowTest, WhileConnectedThePanelGraphAndTrayShowWhatTheMeasuringHandsBack)
{
    // A local answerer; its port goes into node_status_port before the window is built, and the
    // selection points the game server at its address.
    UdpAnswerer node("127.0.0.12", 5053, node_answer);
    ASSERT_TRUE(node.ok());
    node_status_port = 5053;
    g_context->versionType = 1;
    Tedition_selection selection = game_selection();
    selection.serverIp = "127.0.0.12";
    g_context->serverGame = selection;
    Tfui_main& main = shown_window();
    QLabel* panel = main.label(QStringLiteral("lblPathDelay"));
    ASSERT_EQ(main.tray_tooltip(), application_title());

    // The same event the connected-look test uses to reach the connected state.
    QCoreApplication::postEvent(&main, new LinkStateEvent(1, 1));
    // The node's figures, from the watch's thread, in the graph and the tip.
    ASSERT_TRUE(process_until([&] { return main.delay_graph()->history().points().size() >= 2; }));
    const std::optional<uint32_t> latest = main.delay_graph()->history().latest();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(main.tray_tooltip(), application_title() + QStringLiteral("\n节点延迟 %1ms  丢包 0%").arg(*latest));
    // No server of the game known yet, then one that the route table does not
    // send through any tunnel (this namespace has no route at all).
    EXPECT_EQ(panel->text(), QStringLiteral("未发现游戏服务器连接"));
    // A game server that no route sends through a tunnel, so the panel shows a direct path with a
    // timeout.
    main.setGameEndpoints({{platform::SocketProtocol::tcp, *platform::parse_ipv4("203.0.113.7"), 8000}});
    ASSERT_TRUE(process_until([&] { return panel->text() != QStringLiteral("未发现游戏服务器连接"); }));
    EXPECT_EQ(panel->text(), QStringLiteral("直连 超时 → 未经加速"));
    EXPECT_EQ(panel->toolTip(), QStringLiteral("203.0.113.7:8000"));

    // Recorded figures, as the watches hand them over, for the picture.
    PathDelays delays;
    delays.target = {platform::SocketProtocol::tcp, *platform::parse_ipv4("203.0.113.7"), 8000};
    delays.through_tunnel = true;
    delays.direct_ms = 86;
    delays.tunnel_ms = 41;
    main.showPathDelays(delays);
    // 300 samples: seconds where second % 37 == 5 (8 of them) and 201 to 203 are losses, 11 in
    // all; the others run from 38 to 46 ms, e.g. second 10 gives 38 + 70 % 9 = 45, and seconds 121
    // to 149 add 30, e.g. second 130 gives 38 + 1 + 30 = 69.
    for (int second = 0; second < 300; ++second) {
        const bool lost = second % 37 == 5 || (second > 200 && second < 204);
        main.showNodeDelay(lost ? std::nullopt : std::optional<uint32_t>(38 + (second * 7) % 9 + (second > 120 && second < 150 ? 30 : 0)));
    }
    // A last sample of 41, so the tip's delay is 41 ms while the loss share, from the 11 losses,
    // shows as 4%.
    main.showNodeDelay(41);
    EXPECT_EQ(panel->text(), QStringLiteral("直连 86ms → 加速 41ms"));
    EXPECT_EQ(main.tray_tooltip(), application_title() + QStringLiteral("\n节点延迟 41ms  丢包 4%"));
    // Set by hand, only so the screenshot shows traffic figures.
    main.label(QStringLiteral("lblMessage"))->setText(QStringLiteral("上传速度:1.5KB,下载速度:12.0KB\n上传流量:1.2MB,下载流量:35.8MB"));
    save_screenshot(main, "main-marsel-delays.png");

    // Disconnected: the figures go, and the tip is the title alone again.
    QCoreApplication::postEvent(&main, new LinkStateEvent(2, 2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(main.delay_graph()->isVisible());
    EXPECT_EQ(main.tray_tooltip(), application_title());
}

// The parameter is versionType: 0 for the network edition, 1 for the game edition.
class MainWindowEditions : public MainWindowTest, public ::testing::WithParamInterface<int> {};

// Connecting switches the button to 4 or 12, enables the relay, disables the server label and
// starts the dial and traffic timers; disconnecting puts back the idle look, 0 or 8.
TEST_P(MainWindowEditions, TheConnectedMessageSwitchesToTheConnectedLook)
{
    const bool game = GetParam() == 1;
    g_context->versionType = static_cast<uint8_t>(GetParam());
    g_context->servernet = network_selection();
    g_context->serverGame = game_selection();
    Tfui_main& main = shown_window();
    save_screenshot(main, game ? "main-marsel-idle.png" : "main-quillon-idle.png");

    QCoreApplication::postEvent(&main, new LinkStateEvent(1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.connect_images(), game ? 12 : 4);
    EXPECT_EQ(main.run_picture(), 2);
    EXPECT_TRUE(main.relay_box()->isEnabled());
    EXPECT_FALSE(main.label(QStringLiteral("lblserver"))->isEnabled());
    EXPECT_TRUE(main.timer(QStringLiteral("tmrdial"))->isActive());
    EXPECT_TRUE(main.timer(QStringLiteral("tmrTraffic"))->isActive());
    EXPECT_TRUE(main.delay_graph()->isVisible());
    // The delays to the game's server: in the game edition only.
    EXPECT_EQ(main.label(QStringLiteral("lblPathDelay"))->isVisible(), game);
    main.label(QStringLiteral("lblMessage"))
        ->setText(QStringLiteral("上传速度:1.5KB,下载速度:12.0KB\n上传流量:1.2MB,下载流量:35.8MB"));
    save_screenshot(main, game ? "main-marsel-connected.png" : "main-quillon-connected.png");

    QCoreApplication::postEvent(&main, new LinkStateEvent(2, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.connect_images(), game ? 8 : 0);
    EXPECT_EQ(main.run_picture(), 0);
    EXPECT_FALSE(main.relay_box()->isEnabled());
    EXPECT_TRUE(main.label(QStringLiteral("lblserver"))->isEnabled());
    EXPECT_EQ(text_of("lbl3"), game ? QStringLiteral("切换到网络加速器") : QStringLiteral("切换到网游加速器"));
    EXPECT_FALSE(main.timer(QStringLiteral("tmrdial"))->isActive());
    EXPECT_FALSE(main.delay_graph()->isVisible());
    EXPECT_FALSE(main.label(QStringLiteral("lblPathDelay"))->isVisible());
}

// The window is built but never shown, so no login runs; only the edition's panel is visible, with
// its idle button and labels.
TEST_P(MainWindowEditions, BeforeTheLoginOnlyTheEditionsPanelShowsInItsSkin)
{
    const bool game = GetParam() == 1;
    g_context->versionType = static_cast<uint8_t>(GetParam());
    window = std::make_unique<Tfui_main>(parts());
    Tfui_main& main = *window;
    EXPECT_EQ(main.network_panel()->isHidden(), game);
    EXPECT_EQ(main.game_panel()->isHidden(), !game);
    EXPECT_EQ(main.connect_images(), game ? 8 : 0) << "the skinned idle button";
    EXPECT_EQ(text_of("lblVer"), game ? QStringLiteral("Marsel v2.05") : QStringLiteral("Quillon v5.62"));
    EXPECT_EQ(text_of("lbl3"), game ? QStringLiteral("切换到网络加速器") : QStringLiteral("切换到网游加速器"));
    save_screenshot(main, game ? "main-marsel-before-login.png" : "main-quillon-before-login.png");
}

// A disabled control must not look like an enabled one: 服务器中转 while
// idle, the edition link while connected.
TEST_P(MainWindowEditions, DisabledControlsLookDisabled)
{
    // Each control is grabbed enabled and then disabled, and the two pictures must differ.
    g_context->versionType = static_cast<uint8_t>(GetParam());
    Tfui_main& main = shown_window();
    for (QWidget* control : {static_cast<QWidget*>(main.relay_box()), static_cast<QWidget*>(main.label(QStringLiteral("lbl3")))}) {
        control->setEnabled(true);
        const QImage enabled = control->grab().toImage();
        control->setEnabled(false);
        EXPECT_NE(control->grab().toImage(), enabled) << control->objectName().toStdString();
    }
}

// The popup's caption strip must come from the current edition's background and follow a switch
// made while it is on screen.
TEST_P(MainWindowEditions, TheLoginPopupWearsTheEditionsPictures)
{
    const bool game = GetParam() == 1;
    g_context->versionType = static_cast<uint8_t>(GetParam());
    g_context->titleIsopen = 1;
    g_context->titleText = "欢迎使用";
    g_context->titleMsg = "新节点上线";
    Tfui_main& main = shown_window();
    ASSERT_TRUE(main.popup()->isVisible());
    // The caption strip with the product's name, left of the close button, is the edition's background's.
    const QRect strip(0, 0, 200, 20);
    const auto expect_strip_of = [&](const char* file) {
        const QImage background(QString::fromStdString(folder.file(file)));
        ASSERT_FALSE(background.isNull());
        // Both sides are converted to RGB32, so that only pixels are compared and not the format
        // the picture was stored in.
        EXPECT_EQ(main.popup()->grab(strip).toImage().convertToFormat(QImage::Format_RGB32),
                  background.copy(strip).convertToFormat(QImage::Format_RGB32))
            << file;
    };
    expect_strip_of(game ? "backgroundGame.bmp" : "background.bmp");
    save_screenshot(*main.popup(), game ? "login-popup-marsel.png" : "login-popup-quillon.png");
    // Switched while it is still on the screen, it follows the edition.
    main.lbl3Click();
    ASSERT_TRUE(main.popup()->isVisible());
    expect_strip_of(game ? "background.bmp" : "backgroundGame.bmp");
}

// Runs every MainWindowEditions test once per edition, 0 and 1.
INSTANTIATE_TEST_SUITE_P(Editions, MainWindowEditions, ::testing::Values(0, 1));

}  // namespace
