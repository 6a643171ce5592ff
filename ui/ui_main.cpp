/*
 * Builds and drives the main accelerator window: its controls, menus, timers and tray icon. The
 * connection work is handed to a ConnectionController that uses this window as its view. The first
 * show schedules the login dialog, and once that succeeds rzfrmshp1FormShow loads the servers, the
 * browser page, the forum login and the tray icon, and may start accelerating. Each edition has
 * its own panel in the same place below the account info, and switching editions reloads the skin
 * and the panel texts. While connected, delay watches report from their own threads through queued
 * calls tagged with m_watchRound, so reports from a stopped watch are dropped. Closing hides the
 * window, hangs up if accelerating and calls end_program.
 */
#include "ui/ui_main.h"

#include "connection/binding_order.h"
#include "connection/path_delay_watch.h"
#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/process_end.h"
#include "core/settings_files.h"
#include "games/game_database.h"
#include "platform/ipv4.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "servers/delay_history.h"
#include "servers/line_detection.h"
#include "servers/node_delay_watch.h"
#include "servers/server_choice.h"
#include "servers/server_list.h"
#include "ui/application_title.h"
#include "ui/browser_panel.h"
#include "ui/delay_graph.h"
#include "ui/link_label.h"
#include "ui/login_popup.h"
#include "ui/main_window_model.h"
#include "ui/message_box.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/web_page.h"
#include "ui/window_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

constexpr QSize kMainSize{685, 464};
// Every timer is created with this interval; only tmrbbs changes it, after its first tick.
constexpr int kTimerMs = 1000;
// After its first one-second tick, tmrbbs moves to 1800000 ms, which is 30 minutes, so the forum
// login is refreshed every half hour.
constexpr int kForumLoginRefreshMs = 1800000;
// How long a tray balloon from show_balloon stays up, 10 seconds.
constexpr int kBalloonMs = 10000;
// wparam tag of a kMsgRefreshSelection message; event redraws the network panel only for this
// value.
constexpr intptr_t kRefreshSelection = 3;
// Result of an accepted dialog; exec_window returns 0 when no dialog exists, which never matches.
constexpr int kDialogOk = 1;
// One tile of the connect-button strip, also the size of the button itself.
constexpr QSize kConnectImage{77, 70};
constexpr QSize kRunImage{54, 63};
constexpr QSize kStatusImage{15, 14};
// Status line text before any connection; the design-time traffic text below uses "\r\n" line
// ends.
constexpr const char* kReady = "加速器准备就绪";
constexpr const char* kTrafficDesign = "上传速度：0KB/s,下载速度：0KB/s\r\n上传流量：0KB/s,下载流量：0KB/s\r\n";
constexpr const char* kToGameEdition = "切换到网游加速器";
constexpr const char* kToNetworkEdition = "切换到网络加速器";

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// A label shows "\r\n" line ends as "\n".
QString shown(const std::string& text)
{
    // Example: "a\r\nb" becomes "a\nb".
    return qt(text).remove(QLatin1Char('\r'));
}

// The images of a strip, side by side from the left; empty when it cannot be read.
QVector<QPixmap> image_list(const char* file, QSize size)
{
    // The strip is read from the image folder under the program's folder.
    const QPixmap strip(qt(platform::program_path(std::string("image/") + file)));
    QVector<QPixmap> images;
    // Only whole tiles are cut: a 240 px strip with 77 px tiles gives tiles at 0, 77 and 154 and
    // drops the last 9 px; a strip that cannot be read gives no tiles.
    for (int left = 0; !strip.isNull() && left + size.width() <= strip.width(); left += size.width())
        images << strip.copy(QRect(QPoint(left, 0), size));
    return images;
}

QPixmap image_at(const QVector<QPixmap>& list, int index)
{
    // A negative or too large index gives a null pixmap, so a missing strip leaves the widgets
    // blank.
    return index >= 0 && index < list.size() ? list.at(index) : QPixmap();
}

// `widget` under its form name, so it can be found by it.
template <class Widget>
Widget* named(Widget* widget, const char* name)
{
    // The object name is what label(), timer() and findChild searches look for.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A caption beside a value, as the panels show them.
QLabel* caption_label(const QString& text, QWidget* parent, const QRect& place)
{
    // The label belongs to its parent and is not kept anywhere else.
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    return label;
}

}  // namespace

Tfui_main::Tfui_main(MainWindowParts parts, QWidget* parent)
    : SkinnedWindow(parent)
    , m_parts(std::move(parts))
{
    // The controller sees this window both as the view it calls for display and as the QObject it
    // uses for events; the services are moved into it.
    ConnectionView& view = *this;
    QObject& window = *this;
    m_controller = std::make_unique<ConnectionController>(view, window, std::move(m_parts.services), m_parts.routes);
    // Callers may supply both end actions; otherwise the program ends by its file name, and a
    // refused login leaves the event loop.
    if (!m_parts.end_program)
        m_parts.end_program = [] { end_every_process_named(platform::program_file_name()); };
    if (!m_parts.end_after_login_refused)
        m_parts.end_after_login_refused = [] { QCoreApplication::quit(); };
    setWindowTitle(QStringLiteral("Kestrun网络加速器"));
    resize(kMainSize);
    // The skins' CJK face, 12 px high.
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    setFont(font);
    // The controls are made before they are placed, and the menus and timers before FormCreate,
    // which uses the image lists and the tray icon.
    create_controls();
    place_controls();
    create_menus();
    create_timers();
    FormCreate();
    set_main_window(this);
    // The filter is application-wide so eventFilter can see the Quit event and closeEvent can skip
    // FormClose while the application quits.
    qApp->installEventFilter(this);
}

Tfui_main::~Tfui_main()
{
    // The watches stop first so that no new delay reports are queued for this window.
    stop_watches();
    // The timers stop so that no tick reaches the controller while it is ending.
    for (QTimer* each : {tmrTraffic, tmrkick, tmrdial, tmrmsg, tmrbbs})
        each->stop();
    // The worker of the last click talks to this window; it must end first. It
    // may wait for an answer from this thread, so what it posts is still handled.
    while (m_controller->workerRunning()) {
        // Delivers only the events posted to this window, which lets a worker that is waiting on
        // this thread receive its answer.
        QCoreApplication::sendPostedEvents(this);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The worker is joined, then the controller is destroyed while the controls it drives still
    // exist.
    m_controller->waitForWorker();
    m_controller.reset();
}

void Tfui_main::create_controls()
{
    lblVer = named(new QLabel(QStringLiteral("v5.58"), this), "lblVer");
    lblhelp = named(new LinkLabel(QStringLiteral("视频帮助"), this), "lblhelp");
    Label1 = named(new LinkLabel(QStringLiteral("论坛"), this), "Label1");
    lblkefu = named(new LinkLabel(QStringLiteral("客服"), this), "lblkefu");
    lblWeb = named(new LinkLabel(QStringLiteral("官网"), this), "lblWeb");
    lbl3 = named(new LinkLabel(QString::fromUtf8(kToGameEdition), this), "lbl3");
    imgPC = named(new QLabel(this), "imgPC");
    imgmsg = named(new QLabel(this), "imgmsg");
    lblmsg = named(new QLabel(QString::fromUtf8(kReady), this), "lblmsg");
    lblMessage = named(new QLabel(shown(kTrafficDesign), this), "lblMessage");
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    rzpnlNet = named(new QWidget(this), "rzpnlNet");
    lblnet = named(new LinkLabel(QStringLiteral("自动"), rzpnlNet), "lblnet");
    lblserver = named(new LinkLabel(QStringLiteral("自动"), rzpnlNet), "lblserver");
    lblDial = named(new LinkLabel(QStringLiteral("自动"), rzpnlNet), "lblDial");
    chkGatewayMode = named(new QCheckBox(QStringLiteral("服务器中转"), rzpnlNet), "chkGatewayMode");
    // The relay box stays disabled until the controller calls setRelayEnabled.
    chkGatewayMode->setEnabled(false);

    rzpnlGame = named(new QWidget(this), "rzpnlGame");
    lblgameNetType1 = named(new LinkLabel(QStringLiteral("自动"), rzpnlGame), "lblgameNetType1");
    lblGameSelect1 = named(new LinkLabel(QString::fromUtf8(kNoGameChosen), rzpnlGame), "lblGameSelect1");
    lblGameServer1 = named(new LinkLabel(QStringLiteral("自动"), rzpnlGame), "lblGameServer1");
    lblGamedial1 = named(new LinkLabel(QStringLiteral("自动"), rzpnlGame), "lblGamedial1");

    btnConnect = named(new PictureButton(this), "btnConnect");
    btnConnect->setText(QStringLiteral("加速"));
    btnMainSet = named(new PictureButton(this), "btnMainSet");
    btnMainMin = named(new PictureButton(this), "btnMainMin");
    btnMainClose = named(new PictureButton(this), "btnMainClose");
    lblAccount = named(new QLabel(this), "lblAccount");
    lbluserType = named(new QLabel(this), "lbluserType");
    lblendtime = named(new QLabel(this), "lblendtime");
    lbllocalIp = named(new QLabel(QStringLiteral("127.0.0.1"), this), "lbllocalIp");
    btnPay = named(new PictureButton(this), "btnPay");
    btnPay->setText(QStringLiteral("充值续费"));
    m_browser = new BrowserPanel(this);
    btnGame = named(new QPushButton(QStringLiteral("网游加速器"), this), "btnGame");
    btnnet = named(new QPushButton(QStringLiteral(" 网络加速器"), this), "btnnet");
    // The edition buttons are never shown, but the handlers still enable and disable them; lbl3 is
    // the visible switch.
    btnGame->hide();
    btnnet->hide();
    rztrycn1 = new QSystemTrayIcon(this);
    m_popup = new LoginPopup(this);
    lblPathDelay = named(new QLabel(this), "lblPathDelay");
    lblPathDelay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The path delay label and the delay graph are shown only while start_watches runs watches.
    lblPathDelay->hide();
    m_delayGraph = new DelayGraph(this);
    m_delayGraph->hide();

    connect(btnConnect, &QAbstractButton::clicked, this, &Tfui_main::btnConnectClick);
    connect(chkGatewayMode, &QAbstractButton::clicked, this, &Tfui_main::chkGatewayModeClick);
    connect(lbl3, &LinkLabel::clicked, this, &Tfui_main::lbl3Click);
    connect(btnGame, &QAbstractButton::clicked, this, &Tfui_main::btnGameClick);
    connect(btnnet, &QAbstractButton::clicked, this, &Tfui_main::btnnetClick);
    connect(lblDial, &LinkLabel::clicked, this, &Tfui_main::lblDialClick);
    connect(lblGamedial1, &LinkLabel::clicked, this, &Tfui_main::lblGamedial1Click);
    connect(lblnet, &LinkLabel::clicked, this, &Tfui_main::lblnetClick);
    connect(lblgameNetType1, &LinkLabel::clicked, this, &Tfui_main::lblgameNetType1Click);
    connect(lblserver, &LinkLabel::clicked, this, &Tfui_main::lblserverClick);
    connect(lblGameServer1, &LinkLabel::clicked, this, &Tfui_main::lblGameServer1Click);
    connect(lblGameSelect1, &LinkLabel::clicked, this, &Tfui_main::lblGameSelect1Click);
    connect(btnPay, &QAbstractButton::clicked, this, &Tfui_main::btnPayClick);
    connect(btnMainMin, &QAbstractButton::clicked, this, &Tfui_main::btnMainMinClick);
    connect(btnMainSet, &QAbstractButton::clicked, this, &Tfui_main::btnMainSetClick);
    connect(btnMainClose, &QAbstractButton::clicked, this, &Tfui_main::btnMainCloseClick);
    // Each title link opens its own page of the web site.
    connect(lblWeb, &LinkLabel::clicked, this, [this] { open_page(main_page_url(MainPage::site_root)); });
    connect(lblhelp, &LinkLabel::clicked, this, [this] { open_page(main_page_url(MainPage::video_help)); });
    connect(Label1, &LinkLabel::clicked, this, [this] { open_page(main_page_url(MainPage::forum_root)); });
    connect(lblkefu, &LinkLabel::clicked, this, [this] { open_page(main_page_url(MainPage::support_thread)); });
    // Clicking a tray balloon turns the traffic hint off.
    connect(rztrycn1, &QSystemTrayIcon::messageClicked, this, &Tfui_main::rztrycn1BalloonHintClose);
}

// Positions on the skin picture (see data/skins/README.md).
void Tfui_main::place_controls()
{
    lblVer->setGeometry(200, 8, 90, 16);
    lblhelp->setGeometry(400, 8, 52, 16);
    Label1->setGeometry(456, 8, 30, 16);
    lblkefu->setGeometry(490, 8, 30, 16);
    lblWeb->setGeometry(524, 8, 30, 16);
    m_browser->setGeometry(9, 39, 248, 416);

    // The caption labels are made here and not kept; place_controls runs only from the
    // constructor, and each call would add a new set.
    caption_label(QStringLiteral("账户信息"), this, {286, 44, 120, 16});
    caption_label(QStringLiteral("账    号："), this, {276, 68, 70, 16});
    caption_label(QStringLiteral("用户类型："), this, {276, 84, 70, 16});
    caption_label(QStringLiteral("到期时间："), this, {276, 100, 70, 16});
    caption_label(QStringLiteral("本机地址："), this, {276, 116, 70, 16});
    lblAccount->setGeometry(346, 68, 226, 16);
    lbluserType->setGeometry(346, 84, 226, 16);
    lblendtime->setGeometry(346, 100, 226, 16);
    lbllocalIp->setGeometry(346, 116, 226, 16);
    btnPay->setGeometry(581, 86, 84, 28);

    caption_label(QStringLiteral("加速设置"), this, {286, 148, 120, 16});
    lbl3->setGeometry(540, 148, 125, 16);
    lbl3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both edition panels take the same rectangle; the code shows only one of them at a time.
    for (QWidget* panel : {rzpnlNet, rzpnlGame})
        panel->setGeometry(276, 170, 391, 148);
    caption_label(QStringLiteral("线路类型："), rzpnlNet, {0, 10, 80, 18});
    caption_label(QStringLiteral("加速节点："), rzpnlNet, {0, 40, 80, 18});
    caption_label(QStringLiteral("加速模式："), rzpnlNet, {0, 70, 80, 18});
    lblnet->setGeometry(80, 10, 300, 18);
    lblserver->setGeometry(80, 40, 300, 18);
    lblDial->setGeometry(80, 70, 300, 18);
    chkGatewayMode->setGeometry(0, 104, 200, 22);
    caption_label(QStringLiteral("线路类型："), rzpnlGame, {0, 6, 80, 18});
    caption_label(QStringLiteral("选择游戏："), rzpnlGame, {0, 36, 80, 18});
    caption_label(QStringLiteral("加速节点："), rzpnlGame, {0, 66, 80, 18});
    caption_label(QStringLiteral("加速模式："), rzpnlGame, {0, 96, 80, 18});
    lblgameNetType1->setGeometry(80, 6, 300, 18);
    lblGameSelect1->setGeometry(80, 36, 300, 18);
    lblGameServer1->setGeometry(80, 66, 300, 18);
    lblGamedial1->setGeometry(80, 96, 300, 18);

    caption_label(QStringLiteral("运行状态"), this, {286, 332, 120, 16});
    imgPC->setGeometry(276, 362, kRunImage.width(), kRunImage.height());
    imgmsg->setGeometry(340, 364, kStatusImage.width(), kStatusImage.height());
    lblmsg->setGeometry(360, 362, 220, 18);
    lblMessage->setGeometry(340, 386, 240, 32);
    lblPathDelay->setGeometry(420, 332, 245, 16);
    m_delayGraph->setGeometry(340, 420, 236, 32);
    // The connect button takes the size of one image tile.
    btnConnect->setGeometry(QRect(QPoint(588, 370), kConnectImage));
    btnMainSet->setGeometry(597, 4, 28, 22);
    btnMainMin->setGeometry(625, 4, 28, 22);
    btnMainClose->setGeometry(653, 4, 28, 22);
}

void Tfui_main::create_menus()
{
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    auto* mniOpen = pm1->addAction(QStringLiteral("打开主界面"), this, &Tfui_main::mniOpenClick);
    mniOpen->setObjectName(QStringLiteral("mniOpen"));
    // Checkable: its tick is the traffic-hint setting handled by mniAboutClick.
    mniAbout = pm1->addAction(QStringLiteral("显示流量"), this, &Tfui_main::mniAboutClick);
    mniAbout->setObjectName(QStringLiteral("mniAbout"));
    mniAbout->setCheckable(true);
    // The action named mniExit runs mniExitClick, which brings up the pop-up message.
    pm1->addAction(QStringLiteral("显示提示"), this, &Tfui_main::mniExitClick)->setObjectName(QStringLiteral("mniExit"));
    pm1->addAction(QStringLiteral("关于"), this, [this] { show_window(AppWindow::about); })
        ->setObjectName(QStringLiteral("N5"));
    pm1->addAction(QStringLiteral("退出"), this, &Tfui_main::N9Click)->setObjectName(QStringLiteral("N9"));
    // pm1 is the tray icon's context menu; pm2 and pm3 open from the settings and close buttons.
    rztrycn1->setContextMenu(pm1);

    pm2 = new QMenu(this);
    pm2->setObjectName(QStringLiteral("pm2"));
    const std::pair<const char*, MainPage> pages[] = {{"新手指南", MainPage::beginners_guide},
                                                      {"访问官网", MainPage::site_root},
                                                      {"建议投诉", MainPage::complaints},
                                                      {"视频帮助", MainPage::video_help}};
    // The page actions are named N1 to N4 in the order of pages.
    int item = 1;
    for (const auto& [text, page] : pages) {
        pm2->addAction(QString::fromUtf8(text), this, [this, page] { open_page(main_page_url(page)); })
            ->setObjectName(QStringLiteral("N%1").arg(item++));
    }
    pm2->addAction(QStringLiteral("基本设置"), this, [this] { show_window(AppWindow::settings); })
        ->setObjectName(QStringLiteral("N10"));
    pm2->addAction(QStringLiteral("关于"), this, [this] { show_window(AppWindow::about); })
        ->setObjectName(QStringLiteral("N8"));

    pm3 = new QMenu(this);
    pm3->setObjectName(QStringLiteral("pm3"));
    pm3->addAction(QStringLiteral("最小化"), this, &Tfui_main::btnMainMinClick)->setObjectName(QStringLiteral("N6"));
    pm3->addAction(QStringLiteral("关闭"), this, &Tfui_main::N7Click)->setObjectName(QStringLiteral("N7"));
}

void Tfui_main::create_timers()
{
    const std::pair<QTimer**, const char*> timers[] = {
        {&tmrTraffic, "tmrTraffic"}, {&tmrkick, "tmrkick"}, {&tmrdial, "tmrdial"}, {&tmrmsg, "tmrmsg"}, {&tmrbbs, "tmrbbs"}};
    // All five timers are made alike, parented to this window so timer() finds them as direct
    // children.
    for (const auto& [timer, name] : timers) {
        *timer = new QTimer(this);
        (*timer)->setObjectName(QString::fromLatin1(name));
        (*timer)->setInterval(kTimerMs);
    }
    connect(tmrTraffic, &QTimer::timeout, this, [this] { m_controller->trafficTick(); });
    connect(tmrkick, &QTimer::timeout, this, [this] { m_controller->linkWatchTick(); });
    connect(tmrdial, &QTimer::timeout, this, [this] { m_controller->durationTick(); });
    connect(tmrmsg, &QTimer::timeout, this, [this] { m_controller->statusTick(); });
    connect(tmrbbs, &QTimer::timeout, this, &Tfui_main::tmrbbsTimer);
    // Only the status timer runs from the start; the others are started by setTimerActive or, for
    // tmrbbs, after the login.
    tmrmsg->start();
}

QTimer* Tfui_main::timer(const QString& name) const
{
    // Only direct children are searched, which is where create_timers puts the timers.
    return findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
}

QLabel* Tfui_main::label(const QString& name) const
{
    // The search goes through all descendants, so labels inside the edition panels are found as
    // well.
    return findChild<QLabel*>(name);
}

// The window's creation: the dial-up adapters first in the binding order (an
// error is shown and the window is made all the same), the skin and the lists.
void Tfui_main::FormCreate()
{
    if (const std::optional<std::string> error = adjust_binding_order())
        show_information(this, windowTitle(), qt(*error));
    load_image_lists();
    load_skin();
    // The design-time pictures: idle, status normal.
    imgPC->setPixmap(image_at(ilpc, 0));
    m_run_picture = 0;
    showStatusIcon(1);
    show_edition_look();
}

// What shows behind the login already: the active edition's panel alone, its
// connect button and its version text.
void Tfui_main::show_edition_look()
{
    const bool game = active_edition() == Edition::game;
    // The quiet idle look sets the connect button's pictures for the edition without a balloon.
    setConnectVisual(static_cast<int>(game ? ConnectLook::game_idle_quiet : ConnectLook::network_idle_quiet));
    (game ? rzpnlNet : rzpnlGame)->hide();
    (game ? rzpnlGame : rzpnlNet)->show();
    lbl3->setText(QString::fromUtf8(game ? kToNetworkEdition : kToGameEdition));
    lblVer->setText(QString::fromUtf8(game ? kGameEditionVersion : kNetworkEditionVersion));
}

void Tfui_main::load_image_lists()
{
    ilbutton = image_list("ilbutton.bmp", kConnectImage);
    ilpc = image_list("ilpc.png", kRunImage);
    ilmsg = image_list("ilmsg.png", kStatusImage);
}

// The edition's pictures; a missing file keeps the picture shown before.
void Tfui_main::load_skin()
{
    SkinLoader skin(current_skin_folder());
    // The window's shape comes from the main picture of the current skin.
    apply_shape(skin.picture(QStringLiteral("main.png")));
    btnMainSet->load_pictures(skin, QStringLiteral("mainset"));
    btnMainMin->load_pictures(skin, QStringLiteral("mainmin"));
    btnMainClose->load_pictures(skin, QStringLiteral("mainclose"));
    btnPay->load_pictures(skin, QStringLiteral("pay"));
    // The title buttons and the pay button are placed again after their pictures are loaded, at
    // the positions place_controls gave them.
    btnMainSet->setGeometry(597, 4, 28, 22);
    btnMainMin->setGeometry(625, 4, 28, 22);
    btnMainClose->setGeometry(653, 4, 28, 22);
    btnPay->setGeometry(581, 86, 84, 28);
    const bool game = active_edition() == Edition::game;
    // The edition's style sheet gets one extra rule that colours LinkLabels by edition, with a
    // separate colour when disabled.
    setStyleSheet(edition_style_sheet(g_context->versionType)
                  + QStringLiteral("LinkLabel { color: %1; } LinkLabel:disabled { color: %2; }")
                        .arg(game ? "#ffb13d" : "#1766b0", disabled_text_colour(g_context->versionType)));
    m_browser->set_link_colour(QColor(game ? 0xffb13d : 0x1766b0));
    for (QLabel* title_link : {lblVer, static_cast<QLabel*>(lblhelp), static_cast<QLabel*>(Label1),
                               static_cast<QLabel*>(lblkefu), static_cast<QLabel*>(lblWeb)})
        title_link->setStyleSheet(QStringLiteral("color: %1;").arg(game ? "#f2f2f2" : "#ffffff"));
    // If the edition's icon file cannot be read, the tray keeps its current icon.
    const QPixmap tray(qt(platform::program_path(game ? "iconGame.bmp" : "icon.bmp")));
    if (!tray.isNull())
        rztrycn1->setIcon(QIcon(tray));
    // A pop-up still on the screen after an edition switch wears the new edition's pictures.
    if (m_popup->isVisible())
        init_showmsnpopUp();
    report_missing(skin);
}

void Tfui_main::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    // Every show, hide and state change passes through follow_visibility.
    follow_visibility();
    if (m_first_show_started)
        return;
    m_first_show_started = true;
    // Centring happens on the first show only, guarded by m_first_show_started.
    centre_on_screen();
    // After the window is on the screen: the login runs modally on top of it.
    QTimer::singleShot(0, this, &Tfui_main::rzfrmshp1FormShow);
}

void Tfui_main::hideEvent(QHideEvent* event)
{
    SkinnedWindow::hideEvent(event);
    follow_visibility();
}

void Tfui_main::changeEvent(QEvent* event)
{
    SkinnedWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        follow_visibility();
}

// Hidden in the tray or minimised, the window lets its browser engine go (a
// user keeps the accelerator there while playing, when memory matters most);
// back on the screen it shows the page it showed, and the forum login that a
// new engine lacks is posted again.
void Tfui_main::follow_visibility()
{
    // Returns when the browser panel has not been made yet.
    if (!m_browser)
        return;
    const bool out_of_sight = !isVisible() || isMinimized();
    // Only a change between shown and out of sight does anything.
    if (out_of_sight == m_browser->suspended())
        return;
    m_browser->set_suspended(out_of_sight);
    // Before the first show is done, the forum login is left to rzfrmshp1FormShow.
    if (!out_of_sight && m_first_show_done)
        forum_login();
}

void Tfui_main::rzfrmshp1FormShow()
{
    // If the windows factory gives no login dialog, the login is skipped and start-up goes on.
    if (auto* login = qobject_cast<QDialog*>(m_parts.windows(AppWindow::login))) {
        own(login);
        // Any result other than 1, such as closing the dialog, ends through
        // end_after_login_refused.
        if (login->exec() != kDialogOk) {
            m_parts.end_after_login_refused();
            return;
        }
    }
    iniPopupMsg();
    // The browser's cache for the forum's host is cleared before the forum login is posted.
    DeleteIECache(QUrl(qt(main_page_url(MainPage::forum_root))).host());
    kzr_init_Server();
    m_browser->show_page(QUrl(qt(main_page_url(MainPage::advert))));
    forum_login();
    lblVer->setText(qt(g_context->versionName));
    // tmrbbs starts at one second, so the first refresh comes a second later and tmrbbsTimer then
    // stretches it to half an hour.
    tmrbbs->setInterval(kTimerMs);
    tmrbbs->start();
    rztrycn1->setToolTip(application_title());
    // The tray icon is shown only where a notification area exists.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        rztrycn1->show();
    // Set before auto-accelerate so that later restores from the tray post the forum login again.
    m_first_show_done = true;
    if (g_context->autoaccelerate)
        btnConnectClick();
}

void Tfui_main::iniPopupMsg()
{
    fetch_title_message();
    // The pop-up appears only when titleIsopen is 1, the same rule mniExitClick uses.
    if (g_context->titleIsopen == 1) {
        init_showmsnpopUp();
        m_popup->pop_up();
    }
}

void Tfui_main::init_showmsnpopUp()
{
    m_popup->setup(g_context->versionType, qt(g_context->titleText), qt(popup_text()), qt(g_context->titleUrl));
}

void Tfui_main::DeleteIECache(const QString& text)
{
    m_browser->clear_cache(text);
}

void Tfui_main::kzr_init_Server()
{
    const bool game = active_edition() == Edition::game;
    // The stored choices of the active edition are restored before the look, skin and panel texts
    // are drawn from them.
    activate_edition_selection();
    show_edition_look();
    load_skin();
    // Only the button of the other edition stays enabled.
    btnnet->setEnabled(game);
    btnGame->setEnabled(!game);
    switchServerMsg();
    if (game)
        showGameInfo();
    else
        showNetInfo();
}

void Tfui_main::kzr_saverCurrent_serverMsg()
{
    store_edition_selection();
}

void Tfui_main::show_account()
{
    const AccountTexts texts = account_texts();
    lblAccount->setText(qt(texts.account));
    lbluserType->setText(qt(texts.userType));
    lblendtime->setText(qt(texts.endTime));
    lbllocalIp->setText(qt(texts.localIp));
}

void Tfui_main::show_net_line()
{
    lblnet->setText(qt(net_panel_texts().line));
}

void Tfui_main::showNetInfo()
{
    // The stored dial mode is applied before the panel texts are read, so the dial text matches
    // it.
    apply_stored_dial_mode();
    const NetPanelTexts texts = net_panel_texts();
    lblDial->setText(qt(texts.dial));
    lblserver->setText(qt(texts.node));
    lblnet->setText(qt(texts.line));
    show_account();
}

void Tfui_main::showGameInfo()
{
    apply_stored_dial_mode();
    const GamePanelTexts texts = game_panel_texts();
    lblgameNetType1->setText(qt(texts.line));
    lblGameServer1->setText(qt(texts.node));
    lblGamedial1->setText(qt(texts.dial));
    lblGameSelect1->setText(qt(texts.game));
    // The net line label on the hidden network panel is kept up to date as well.
    show_net_line();
    show_account();
}

void Tfui_main::setConnectVisual(int code)
{
    log("quillon.ui_main", "look: " + std::to_string(code));
    const std::optional<ConnectVisual> look = connect_visual(code);
    // An unknown code changes nothing, including the running watches.
    if (!look)
        return;
    // Painting is held off while the pictures change, then the three widgets are repainted at
    // once.
    setUpdatesEnabled(false);
    if (look->first_button_image >= 0) {
        // The connect images are consecutive tiles; for example, first 4 passes tiles 5, 6, 7 and
        // then 4 to set_pictures.
        const int first = look->first_button_image;
        btnConnect->set_pictures(image_at(ilbutton, first + 1), image_at(ilbutton, first + 2),
                                 image_at(ilbutton, first + 3), image_at(ilbutton, first));
        btnConnect->setGeometry(QRect(QPoint(588, 370), kConnectImage));
        m_connect_images = first;
    }
    if (look->run_picture >= 0) {
        imgPC->setPixmap(image_at(ilpc, look->run_picture));
        m_run_picture = look->run_picture;
        showStatusIcon(1);
    }
    setUpdatesEnabled(true);
    for (QWidget* changed : {static_cast<QWidget*>(btnConnect), static_cast<QWidget*>(imgPC), static_cast<QWidget*>(imgmsg)})
        changed->repaint();
    if (!look->balloon.empty())
        show_balloon(qt(look->balloon));
    // A connected code starts the watches and working leaves them running; every other code stops
    // them and forgets the game endpoints.
    switch (static_cast<ConnectLook>(code)) {
    case ConnectLook::network_connected:
    case ConnectLook::game_connected:
        start_watches(code == static_cast<int>(ConnectLook::game_connected));
        break;
    case ConnectLook::working:
        break;
    default:
        stop_watches();
        m_gameEndpoints.clear();
    }
}

void Tfui_main::start_watches(bool game_edition)
{
    // stop_watches raises the round, so the value read next belongs only to this start.
    stop_watches();
    // Example: with m_watchRound at 7, this start's callbacks carry 7, and once a later stop
    // raises it to 8, any of their reports still queued are dropped.
    const uint64_t round = m_watchRound;
    m_delayGraph->clear();
    m_delayGraph->show();
    const std::string node = g_context->servip;
    m_nodeWatch = std::make_unique<NodeDelayWatch>(
        node,
        [this, round](std::optional<uint32_t> delay_ms) {
            // The callback runs on the watch's thread; the queued call moves the report onto this
            // window's thread.
            QMetaObject::invokeMethod(
                this, [this, round, delay_ms] {
                if (round == m_watchRound)
                    showNodeDelay(delay_ms); }, Qt::QueuedConnection);
        },
        std::chrono::seconds(1), m_parts.node_status_port);
    const std::optional<uint32_t> node_address = platform::parse_ipv4(node);
    // The path watch needs the game edition and a node written as a dotted IPv4 address; otherwise
    // only the node delay is watched.
    if (!game_edition || !node_address)
        return;
    lblPathDelay->setText(QString::fromUtf8(kNoGameServerText));
    lblPathDelay->show();
    m_pathWatch = std::make_unique<PathDelayWatch>(*node_address, [this, round](const std::optional<PathDelays>& delays) {
        QMetaObject::invokeMethod(
            this, [this, round, delays] {
                if (round == m_watchRound)
                    showPathDelays(delays); }, Qt::QueuedConnection);
    });
    // The watch starts with the endpoints known so far; setGameEndpoints passes on later ones.
    m_pathWatch->setGameEndpoints(m_gameEndpoints);
}

// Each watch ends at once (its waits are cut short), so this thread never
// waits for a round to finish.
void Tfui_main::stop_watches()
{
    ++m_watchRound;
    m_nodeWatch.reset();
    m_pathWatch.reset();
    lblPathDelay->hide();
    m_delayGraph->hide();
    // The tray tooltip goes back to the plain title, dropping the delay text showNodeDelay put
    // there.
    rztrycn1->setToolTip(application_title());
}

void Tfui_main::setGameEndpoints(std::vector<platform::RemoteEndpoint> endpoints)
{
    m_gameEndpoints = std::move(endpoints);
    // The endpoints are stored even with no path watch, so the next start_watches uses them.
    if (m_pathWatch)
        m_pathWatch->setGameEndpoints(m_gameEndpoints);
}

void Tfui_main::showGameEndpoints(const std::vector<platform::RemoteEndpoint>& endpoints)
{
    setGameEndpoints(endpoints);
}

void Tfui_main::showPathDelays(const std::optional<PathDelays>& delays)
{
    // With no delays, the label shows the no-game-server text and keeps its previous tooltip.
    lblPathDelay->setText(delays ? qt(path_delays_text(*delays)) : QString::fromUtf8(kNoGameServerText));
    if (delays)
        lblPathDelay->setToolTip(qt(platform::dotted(delays->target.address) + ":" + std::to_string(delays->target.port)));
}

void Tfui_main::showNodeDelay(std::optional<uint32_t> delay_ms)
{
    m_delayGraph->add(delay_ms);
    // The tray tooltip is rebuilt from the title and the graph's whole history on each report.
    rztrycn1->setToolTip(qt(node_tooltip_text(application_title().toStdString(), m_delayGraph->history())));
}

QString Tfui_main::tray_tooltip() const
{
    return rztrycn1->toolTip();
}

void Tfui_main::show_balloon(const QString& text)
{
    // The text is remembered even while the tray icon is hidden and no balloon appears.
    m_last_balloon = text;
    if (rztrycn1->isVisible())
        rztrycn1->showMessage(QStringLiteral("提示"), text, QSystemTrayIcon::Information, kBalloonMs);
}

// ---- Handlers ----

void Tfui_main::btnConnectClick()
{
    m_controller->btnConnectClick();
}

void Tfui_main::chkGatewayModeClick()
{
    // The accelerating state is read once, before any route changes.
    const bool accelerating = m_controller->accelerating();
    try {
        // Unticked: the relay route is removed if accelerating, and the local address is shown
        // again.
        if (!chkGatewayMode->isChecked()) {
            if (accelerating)
                m_controller->removeRelayRoute();
            lbllocalIp->setText(qt(g_context->localIp));
        } else if (accelerating) {
            m_controller->addRelayRoute();
            lbllocalIp->setText(qt(g_context->servip) + QStringLiteral("(中转)"));
        } else {
            // A tick while idle removes any relay route, shows a notice and takes the tick back.
            m_controller->removeRelayRoute();
            show_information(this, QStringLiteral("提示"), QStringLiteral("请先运行加速器再使用该功能！"));
            chkGatewayMode->setChecked(false);
        }
    } catch (const std::exception& error) {
        log("quillon.ui_main", std::string("chkGatewayModeClick: ") + error.what());
        show_information(this, QStringLiteral("提示"), QStringLiteral("网络繁忙，请稍后重试..."));
    }
}

void Tfui_main::lbl3Click()
{
    // lbl3 always switches to the edition that is not active.
    if (active_edition() == Edition::network)
        btnGameClick();
    else
        btnnetClick();
}

void Tfui_main::btnGameClick()
{
    // The edition switch and reload happen only when coming from the network edition; the buttons,
    // label and panels are set either way.
    if (active_edition() == Edition::network) {
        switch_to_game_edition();
        switchServerMsg();
        load_skin();
        showGameInfo();
        setConnectVisual(static_cast<int>(ConnectLook::game_idle_quiet));
        lblVer->setText(qt(g_context->versionName));
    }
    btnnet->setEnabled(true);
    btnGame->setEnabled(false);
    lbl3->setText(QString::fromUtf8(kToNetworkEdition));
    rzpnlNet->hide();
    rzpnlGame->show();
    rzpnlGame->raise();
}

void Tfui_main::btnnetClick()
{
    if (active_edition() == Edition::game) {
        switch_to_network_edition();
        switchServerMsg();
        lblVer->setText(qt(g_context->versionName));
        load_skin();
        showNetInfo();
        setConnectVisual(static_cast<int>(ConnectLook::network_idle_quiet));
    }
    btnnet->setEnabled(false);
    btnGame->setEnabled(true);
    lbl3->setText(QString::fromUtf8(kToGameEdition));
    rzpnlGame->hide();
    rzpnlNet->show();
    rzpnlNet->raise();
}

// The windows this one opens stay above it and centre on it.
void Tfui_main::own(QWidget* window)
{
    // Only SkinnedWindows get an owner; other windows are left as they are.
    if (auto* skinned = qobject_cast<SkinnedWindow*>(window))
        skinned->set_owner(this);
}

int Tfui_main::exec_window(AppWindow id)
{
    auto* window = qobject_cast<QDialog*>(m_parts.windows(id));
    own(window);
    // Gives 0 when the factory has no dialog for the id.
    return window ? window->exec() : 0;
}

void Tfui_main::show_window(AppWindow id)
{
    if (QWidget* window = m_parts.windows(id)) {
        own(window);
        window->show();
        window->raise();
    }
}

void Tfui_main::lblDialClick()
{
    exec_window(AppWindow::dial);
}

void Tfui_main::lblGamedial1Click()
{
    if (exec_window(AppWindow::dial) == kDialogOk)
        lblGamedial1->setText(qt(g_context->dialname));
}

void Tfui_main::lblnetClick()
{
    const uint8_t line_before = g_context->localnet_1;
    // The speed list is fetched again only when the dialog is accepted and changed the line.
    if (exec_window(AppWindow::local_net) == kDialogOk && g_context->localnet_1 != line_before)
        getSpeedList();
}

void Tfui_main::lblgameNetType1Click()
{
    if (exec_window(AppWindow::local_net) == kDialogOk)
        lblgameNetType1->setText(qt(g_context->localnet));
}

void Tfui_main::lblserverClick()
{
    // The account file is saved before the server window and read back after it, so g_context
    // holds whatever the file has once it closes.
    save_user_ini(g_context->account);
    exec_window(AppWindow::server);
    load_user_ini(g_context->account);
}

void Tfui_main::lblGameServer1Click()
{
    save_user_ini(g_context->account);
    if (exec_window(AppWindow::server) == kDialogOk)
        lblGameServer1->setText(qt(g_context->servname));
    load_user_ini(g_context->account);
}

void Tfui_main::lblGameSelect1Click()
{
    // Choosing a game is only possible in the game edition.
    if (active_edition() != Edition::game)
        return;
    if (exec_window(AppWindow::game) == kDialogOk)
        lblGameSelect1->setText(qt(g_context->gameName));
}

void Tfui_main::open_page(const std::string& url)
{
    open_web_page(this, url);
}

void Tfui_main::btnPayClick()
{
    open_pay_page();
}

void Tfui_main::btnMainMinClick()
{
    // Without a notification area the window would be lost: it is minimised instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    rztrycn1->show();
    hide();
}

void Tfui_main::restore_from_tray()
{
    showNormal();
    raise();
    activateWindow();
}

void Tfui_main::btnMainSetClick()
{
    // The menus pop up at fixed offsets from the window's top-left corner, below their buttons.
    pm2->popup(QPoint(geometry().left() + 542, geometry().top() + 25));
}

void Tfui_main::btnMainCloseClick()
{
    pm3->popup(QPoint(geometry().left() + 627, geometry().top() + 25));
}

void Tfui_main::tmrbbsTimer()
{
    // The first tick lengthens the interval, and every later tick sets the same value again.
    tmrbbs->setInterval(kForumLoginRefreshMs);
    forum_login();
}

// The forum login is a posted form: the password never appears in an address.
void Tfui_main::forum_login()
{
    m_browser->forum_login(QUrl(qt(main_page_url(MainPage::forum_login))),
                           QByteArray::fromStdString(forum_login_form(g_context->account, g_context->password)));
}

void Tfui_main::rztrycn1BalloonHintClose()
{
    m_controller->setShowTrafficHint(false);
}

void Tfui_main::mniOpenClick()
{
    restore_from_tray();
}

void Tfui_main::mniAboutClick()
{
    if (!m_controller->accelerating()) {
        // The setting only changes while accelerating; when idle, the tick the click toggled is
        // undone.
        mniAbout->setChecked(!mniAbout->isChecked());  // the click changes nothing while idle
        return;
    }
    m_controller->setShowTrafficHint(mniAbout->isChecked());
}

void Tfui_main::mniExitClick()
{
    // Brings up the pop-up again, with the same titleIsopen rule as iniPopupMsg.
    if (g_context->titleIsopen != 1)
        return;
    init_showmsnpopUp();
    m_popup->pop_up();
}

void Tfui_main::N9Click()
{
    // Exit hangs up and reports, and then close goes through closeEvent and FormClose, which hangs
    // up only if still accelerating.
    hide();  // see FormClose
    m_controller->hangUpAndReport();
    close();
}

void Tfui_main::N7Click()
{
    // Close saves the version settings and leaves the hang-up to FormClose through closeEvent.
    save_version_ini();
    hide();
    close();
}

void Tfui_main::reject()
{
    // Escape does not hide the main window; only the close sequence ends it.
}

void Tfui_main::closeEvent(QCloseEvent* event)
{
    // Every close is accepted; m_closing makes FormClose run at most once.
    event->accept();
    // When the application quits in order (a stop signal, a refused login), it
    // closes every window on its way out; its own shutdown follows.
    if (m_closing || m_application_quitting)
        return;
    m_closing = true;
    FormClose();
}

bool Tfui_main::eventFilter(QObject* watched, QEvent* event)
{
    // Only the application's Quit event sets the flag; every event still goes on to the base
    // filter.
    if (watched == qApp && event->type() == QEvent::Quit)
        m_application_quitting = true;
    return SkinnedWindow::eventFilter(watched, event);
}

// The window goes out of sight first: the hang-up and its report that follow
// may wait on the node and the service, and the program is ending anyway.
void Tfui_main::FormClose()
{
    hide();
    // btn1Click runs only while accelerating.
    if (m_controller->accelerating())
        m_controller->btn1Click();
    m_parts.end_program();
}

bool Tfui_main::event(QEvent* event)
{
    // The controller sees every event first and may consume it.
    if (m_controller && m_controller->handleEvent(event))
        return true;
    if (event->type() == static_cast<QEvent::Type>(kMsgRefreshSelection)) {
        if (static_cast<WindowMessage*>(event)->wparam() == kRefreshSelection)
            showNetInfo();
        // A refresh-selection message is consumed whatever its wparam.
        return true;
    }
    return SkinnedWindow::event(event);
}

// ---- What the controller and the server rules ask of the window ----

bool Tfui_main::ask(const std::string& text)
{
    log("quillon.ui_main", "message: " + text);
    // The question is logged before the modal yes/no box blocks.
    return ask_yes_no(this, QStringLiteral("提示"), qt(text));
}

void Tfui_main::inform(const std::string& text)
{
    log("quillon.ui_main", "message: " + text);
    show_information(this, QStringLiteral("提示"), qt(text));
}

void Tfui_main::open_pay_page()
{
    open_web_page(this, pay_page_url());
}

void Tfui_main::setConnectEnabled(bool enabled)
{
    btnConnect->setEnabled(enabled);
}

void Tfui_main::setRelayEnabled(bool enabled)
{
    chkGatewayMode->setEnabled(enabled);
}

void Tfui_main::uncheckRelay()
{
    chkGatewayMode->setChecked(false);
}

void Tfui_main::setControlsEnabled(ConnectionControls controls, bool enabled)
{
    switch (controls) {
    case ConnectionControls::network_choices:
        // Each group enables or disables the choices of one edition panel.
        for (QWidget* each : {lblnet, lblserver, lblDial})
            each->setEnabled(enabled);
        break;
    case ConnectionControls::game_choices:
        for (QWidget* each : {lblgameNetType1, lblGameServer1, lblGamedial1, lblGameSelect1})
            each->setEnabled(enabled);
        break;
    case ConnectionControls::edition_buttons:
        btnGame->setEnabled(enabled);
        btnnet->setEnabled(enabled);
        break;
    case ConnectionControls::edition_switch_label: lbl3->setEnabled(enabled); break;
    }
}

void Tfui_main::enableOtherEditionButton()
{
    (active_edition() == Edition::game ? btnnet : btnGame)->setEnabled(true);
}

void Tfui_main::setEditionSwitchText(const std::string& text)
{
    lbl3->setText(qt(text));
}

std::string Tfui_main::gameLabelText()
{
    return lblGameSelect1->text().toStdString();
}

void Tfui_main::refreshPanel()
{
    // The panel of the active edition is redrawn.
    if (active_edition() == Edition::game)
        showGameInfo();
    else
        showNetInfo();
}

void Tfui_main::saveSelection()
{
    // The current edition's selection is stored, and then the account file is written.
    kzr_saverCurrent_serverMsg();
    save_user_ini(g_context->account);
}

void Tfui_main::showStatus(const std::string& text)
{
    // The debug log keeps what the status line showed, in order, for whoever
    // follows a connection from outside the window.
    log("quillon.ui_main", "status: " + text);
    lblmsg->setText(qt(text));
}

void Tfui_main::showStatusIcon(int index)
{
    imgmsg->setPixmap(image_at(ilmsg, index));
    // The index is kept in m_status_icon; an index outside the strip shows no picture.
    m_status_icon = index;
}

void Tfui_main::message(const std::string& text)
{
    log("quillon.ui_main", "message: " + text);
    // A plain message box: captioned with the application's title.
    show_information(this, application_title(), qt(text));
}

void Tfui_main::showTraffic(const std::string& text)
{
    log("quillon.ui_main", "traffic: " + text);
    // Line ends are shown as "\n", while the log keeps the text as given.
    lblMessage->setText(shown(text));
}

void Tfui_main::showTrafficBalloon(const std::string& title, const std::string& text, int timeout_ms)
{
    // As with show_balloon, the text is kept even when no balloon can be shown.
    m_last_balloon = qt(text);
    if (rztrycn1->isVisible())
        rztrycn1->showMessage(qt(title), qt(text), QSystemTrayIcon::Information, timeout_ms);
}

void Tfui_main::setTimerActive(ConnectionTimer which, bool active)
{
    // Any value other than duration or link_watch selects the traffic timer.
    QTimer* timer = which == ConnectionTimer::duration ? tmrdial : which == ConnectionTimer::link_watch ? tmrkick
                                                                                                        : tmrTraffic;
    if (active)
        timer->start();
    else
        timer->stop();
}
