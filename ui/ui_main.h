// The main window: the account, the choices of the active edition (line,
// node, dial mode, game), the connect button with the run status and the
// traffic figures, the edition switch, the service's pages in a browser panel
// and the tray icon. It owns the connection controller and shows what the
// controller asks for. When first shown it runs the login; closing it
// disconnects and ends the program.
#pragma once

#include "connection/connection_controller.h"
#include "connection/path_delays.h"
#include "core/startup_view.h"
#include "ui/skinned_window.h"

#include <QPixmap>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrowserPanel;
class DelayGraph;
class NodeDelayWatch;
class PathDelayWatch;
class LinkLabel;
class LoginPopup;
class PictureButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

// What the main window is built with. The defaults are the program's own;
// the window tests put their own in their place.
struct MainWindowParts {
    // The program's other windows (start-up's registry); nullptr when absent.
    std::function<QWidget*(AppWindow)> windows = [](AppWindow) { return nullptr; };
    ConnectionServices services = ConnectionServices::real();
    // The connection's routes; nullptr takes them from the controller's route policy.
    ConnectionRoutes* routes = nullptr;
    // Ends the program at the end of the close sequence.
    std::function<void()> end_program;
    // Ends the main program at once when the login is not completed.
    std::function<void()> end_after_login_refused;
    // The node's status port, probed once a second for the delay graph while connected.
    int32_t node_status_port = 53;
};

class Tfui_main : public SkinnedWindow, private ConnectionView {
    Q_OBJECT

public:
    explicit Tfui_main(MainWindowParts parts = {}, QWidget* parent = nullptr);
    ~Tfui_main() override;

    // Handlers and methods, named after their controls and as other parts call them.
    void btnConnectClick();
    void chkGatewayModeClick();
    void lbl3Click();
    void btnGameClick();
    void btnnetClick();
    void lblDialClick();
    void lblGamedial1Click();
    void lblnetClick();
    void lblgameNetType1Click();
    void lblserverClick();
    void lblGameServer1Click();
    void lblGameSelect1Click();
    void btnPayClick();
    void btnMainMinClick();
    void btnMainSetClick();
    void btnMainCloseClick();
    void showNetInfo();
    void showGameInfo();
    void setConnectVisual(int code) override;
    void kzr_init_Server();
    void kzr_saverCurrent_serverMsg();
    void init_showmsnpopUp();
    void iniPopupMsg();
    void DeleteIECache(const QString& text);

    // The remote ends of the chosen game's program, one entry per socket, as
    // the watcher of its connections finds them (on this thread): while
    // connected in the game edition the running-state panel compares the
    // delays to the busiest of them over the local line and through the tunnel.
    void setGameEndpoints(std::vector<platform::RemoteEndpoint> endpoints);
    // What the measuring hands back, shown: a round of the comparison
    // (nullopt while no server of the game is known), one second of the
    // node's delay (nullopt when lost) in the graph and the tray's tip.
    void showPathDelays(const std::optional<PathDelays>& delays);
    void showNodeDelay(std::optional<uint32_t> delay_ms);

    ConnectionController& controller() { return *m_controller; }
    DelayGraph* delay_graph() const { return m_delayGraph; }
    QString tray_tooltip() const;
    BrowserPanel* browser() const { return m_browser; }
    LoginPopup* popup() const { return m_popup; }
    QMenu* tray_menu() const { return pm1; }
    QMenu* settings_menu() const { return pm2; }
    QMenu* close_menu() const { return pm3; }
    // The label of a control by its form name ("lblnet", "lblGameSelect1", ...).
    QLabel* label(const QString& name) const;
    QCheckBox* relay_box() const { return chkGatewayMode; }
    PictureButton* connect_button() const { return btnConnect; }
    QWidget* network_panel() const { return rzpnlNet; }
    QWidget* game_panel() const { return rzpnlGame; }
    QPushButton* game_button() const { return btnGame; }
    QPushButton* net_button() const { return btnnet; }
    // Which pictures show: the first of the connect button's four images and the run picture.
    int connect_images() const { return m_connect_images; }
    int run_picture() const { return m_run_picture; }
    int status_icon() const { return m_status_icon; }
    QString last_balloon() const { return m_last_balloon; }
    bool first_show_done() const { return m_first_show_done; }
    // The timers' intervals and whether they run, by form name ("tmrbbs", ...).
    QTimer* timer(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void rzfrmshp1FormShow();
    void FormClose();
    void tmrbbsTimer();
    void rztrycn1BalloonHintClose();
    void mniOpenClick();
    void mniAboutClick();
    void mniExitClick();
    void N9Click();
    void N7Click();
    void create_controls();
    void place_controls();
    void create_menus();
    void create_timers();
    void load_skin();
    void show_edition_look();
    void own(QWidget* window);
    void load_image_lists();
    void show_account();
    void show_net_line();
    void show_balloon(const QString& text);
    void forum_login();
    int exec_window(AppWindow id);
    void show_window(AppWindow id);
    void open_page(const std::string& url);
    void restore_from_tray();
    void follow_visibility();
    // The measuring of a connection: started with the connected look, stopped
    // with the idle one. What a stopped watch posted late is dropped. The
    // game's ends may come before the connected look (the watch of its
    // program starts with the tunnel's routes); they are kept until the idle look.
    void start_watches(bool game_edition);
    void stop_watches();

    // ServerChoiceView
    bool ask(const std::string& text) override;
    void inform(const std::string& text) override;
    void open_pay_page() override;
    // ConnectionView
    void setConnectEnabled(bool enabled) override;
    void setRelayEnabled(bool enabled) override;
    void uncheckRelay() override;
    void setControlsEnabled(ConnectionControls controls, bool enabled) override;
    void enableOtherEditionButton() override;
    void setEditionSwitchText(const std::string& text) override;
    std::string gameLabelText() override;
    void refreshPanel() override;
    void saveSelection() override;
    void showStatus(const std::string& text) override;
    void showStatusIcon(int index) override;
    void message(const std::string& text) override;
    void showTraffic(const std::string& text) override;
    void showTrafficBalloon(const std::string& title, const std::string& text, int timeout_ms) override;
    void setTimerActive(ConnectionTimer timer, bool active) override;
    void showGameEndpoints(const std::vector<platform::RemoteEndpoint>& endpoints) override;

    MainWindowParts m_parts;
    std::unique_ptr<ConnectionController> m_controller;

    QLabel* lblVer;
    LinkLabel* lblhelp;
    LinkLabel* Label1;
    LinkLabel* lblkefu;
    LinkLabel* lblWeb;
    LinkLabel* lbl3;
    QLabel* imgPC;
    QLabel* imgmsg;
    QLabel* lblmsg;
    QLabel* lblMessage;
    QWidget* rzpnlNet;
    LinkLabel* lblnet;
    LinkLabel* lblserver;
    LinkLabel* lblDial;
    QCheckBox* chkGatewayMode;
    QWidget* rzpnlGame;
    LinkLabel* lblgameNetType1;
    LinkLabel* lblGameSelect1;
    LinkLabel* lblGameServer1;
    LinkLabel* lblGamedial1;
    PictureButton* btnConnect;
    PictureButton* btnMainSet;
    PictureButton* btnMainMin;
    PictureButton* btnMainClose;
    QLabel* lblAccount;
    QLabel* lbluserType;
    QLabel* lblendtime;
    QLabel* lbllocalIp;
    PictureButton* btnPay;
    BrowserPanel* m_browser = nullptr;
    QPushButton* btnGame;
    QPushButton* btnnet;
    QSystemTrayIcon* rztrycn1;
    QMenu* pm1;
    QMenu* pm2;
    QMenu* pm3;
    QAction* mniAbout;
    QTimer* tmrTraffic;
    QTimer* tmrkick;
    QTimer* tmrdial;
    QTimer* tmrmsg;
    QTimer* tmrbbs;
    LoginPopup* m_popup = nullptr;
    QLabel* lblPathDelay;
    DelayGraph* m_delayGraph;
    std::unique_ptr<NodeDelayWatch> m_nodeWatch;
    std::unique_ptr<PathDelayWatch> m_pathWatch;
    std::vector<platform::RemoteEndpoint> m_gameEndpoints;
    uint64_t m_watchRound = 0;

    QVector<QPixmap> ilbutton;
    QVector<QPixmap> ilpc;
    QVector<QPixmap> ilmsg;
    int m_connect_images = -1;
    int m_run_picture = -1;
    int m_status_icon = -1;
    QString m_last_balloon;
    bool m_first_show_started = false;
    bool m_first_show_done = false;
    bool m_closing = false;
    bool m_application_quitting = false;
};
