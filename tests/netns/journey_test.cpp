// The user's whole journey with the real program and real peers: the
// validation service, two nodes each running openvpn and the node agent, game
// servers behind the nodes and an "internet" host on the local network
// (tests/netns/journey.sh builds that network and says where each part is).
// Each test is one run of the program from its start, the way a user who
// ticked 自动登录 (and 自动加速 where the script seeded it) starts it.
#include "app/startup.h"
#include "app/units.h"
#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "games/game_database.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "routes/route_journal.h"
#include "servers/line_detection.h"
#include "servers/server_list.h"
#include "servers/speeding.h"
#include "service/login_requests.h"
#include "service/server_hosts.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/recorded_boxes.h"
#include "ui/picture_button.h"
#include "ui/qt_startup_view.h"
#include "ui/ui_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string command_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The device this namespace's table picks for `address` ("" when none).
std::string route_device(const std::string& address)
{
    const std::string route = command_output("ip route get " + address + " 2>/dev/null");
    const size_t at = route.find(" dev ");
    if (at == std::string::npos)
        return "";
    return route.substr(at + 5, route.find(' ', at + 5) - at - 5);
}

// The routes that lead into the tunnel (the adapter's own subnet aside).
std::vector<std::string> tunnel_routes()
{
    std::vector<std::string> routes;
    for (const std::string& line : lines_of(command_output("ip route show dev kestrunvpn 2>/dev/null")))
        if (line.find("proto kernel") == std::string::npos)
            routes.push_back(line);
    return routes;
}

// The main table, less the adapter's own subnet: the adapter stays installed
// once the driver installation made it.
std::string route_table()
{
    std::string table;
    for (const std::string& line : lines_of(command_output("ip route show table main")))
        if (line.find("dev kestrunvpn proto kernel") == std::string::npos)
            table += line + "\n";
    return table;
}

// Sends `lines` lines of `width` bytes to an echo listener and reads every
// answer; returns the first answer ("" when the host cannot be reached).
std::string exchange(const std::string& address, int lines = 1, size_t width = 5)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(std::stoi(env("JOURNEY_ECHO_PORT"))));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    std::string first;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        const std::string line = std::string(width, 'x') + "\n";
        for (int i = 0; i < lines; ++i) {
            if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
                break;
            std::string answer;
            char c;
            while (recv(fd, &c, 1, 0) == 1 && c != '\n')
                answer += c;
            if (i == 0)
                first = answer;
        }
    }
    close(fd);
    return first;
}

// Bytes of a traffic total as the window shows it ("476.6KB", "1.2MB", "72B").
double size_bytes(const std::string& text)
{
    static const std::regex size(R"(([0-9.]+)(GB|MB|KB|B))");
    std::smatch match;
    if (!std::regex_search(text, match, size))
        return -1;
    const double scale = match[2] == "GB" ? 1 << 30 : match[2] == "MB" ? 1 << 20
        : match[2] == "KB"                                             ? 1 << 10
                                                                       : 1;
    return std::stod(match[1]) * scale;
}

// The download total of the traffic text.
double downloaded(const QString& traffic)
{
    const std::string text = traffic.toStdString();
    const size_t at = text.find("下载流量:");
    return at == std::string::npos ? -1 : size_bytes(text.substr(at));
}

// A node of the journey's network: its namespace and its openvpn server's configuration.
struct Node {
    std::string ns;
    std::string config;
};

// The nodes by address, from "ADDRESS=NAMESPACE=CONFIG,...".
std::map<std::string, Node> nodes()
{
    std::map<std::string, Node> found;
    std::istringstream list(env("JOURNEY_NODES"));
    for (std::string entry; std::getline(list, entry, ',');) {
        const size_t first = entry.find('=');
        const size_t second = entry.find('=', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            found[entry.substr(0, first)] = {entry.substr(first + 1, second - first - 1), entry.substr(second + 1)};
    }
    return found;
}

// The pid of the openvpn server in the node's namespace; 0 when none runs.
pid_t openvpn_server(const Node& node)
{
    for (const std::string& pid : lines_of(command_output("ip netns pids " + node.ns))) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "openvpn")
            return std::stoi(pid);
    }
    return 0;
}

// Starts the node's openvpn server again and waits until it serves. The
// journey's clean-up ends everything left in the node's namespace.
bool start_openvpn_server(const Node& node, const std::string& log)
{
    std::vector<std::string> words = {"ip", "netns", "exec", node.ns, "openvpn", "--config", node.config, "--log", log};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Initialization Sequence Completed") != std::string::npos)
            return true;
        usleep(100000);
    }
    return false;
}

// Stops the node's openvpn server and waits until it is gone.
bool stop_openvpn_server(const Node& node)
{
    const pid_t pid = openvpn_server(node);
    if (pid == 0 || kill(pid, SIGTERM) != 0)
        return false;
    for (int wait = 0; wait < 100 && openvpn_server(node) == pid; ++wait)
        usleep(50000);
    return openvpn_server(node) != pid;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += text + "|";
    return all;
}

class Journey : public ::testing::Test {
protected:
    // Runs the program as its main does; once the main window has come through
    // its first show (the login), hands it to `scenario`, then ends the program.
    void run_program_with(const std::function<void(Tfui_main&)>& scenario)
    {
        units_init();
        g_edition_hooks.derive_line = detect_line;
        bool reached = false;
        {
            QtStartupView view;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* window = qobject_cast<Tfui_main*>(view.window(AppWindow::main));
                if (reached || !window || !window->first_show_done())
                    return;
                reached = true;
                poll.stop();
                scenario(*window);
                QCoreApplication::quit();
            });
            poll.start(100);
            EXPECT_EQ(run_program(view, ProgramIdentity{}, program_startup_hooks()), 0);
        }
        units_free();
        EXPECT_TRUE(reached) << "the main window never came through its login";
    }

    // Lets the program run until `condition` holds, for up to `seconds`.
    template <class Condition>
    static bool run_until(Condition condition, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            usleep(10000);
        }
        return true;
    }

    static std::vector<std::string> logged(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const LogLine& line : LogCapture::read(platform::program_path("run.log")))
            if (line.first == "quillon.ui_main" && line.second.starts_with(prefix))
                found.push_back(line.second.substr(prefix.size()));
        return found;
    }

    // The texts the status line showed, in order, the connection clock aside.
    static std::vector<std::string> statuses()
    {
        std::vector<std::string> texts;
        for (const std::string& text : logged("status: "))
            if (!text.starts_with("您已经连接上了"))
                texts.push_back(text);
        return texts;
    }

    static bool showed(const std::string& status)
    {
        const auto texts = statuses();
        return std::find(texts.begin(), texts.end(), status) != texts.end();
    }

    static int last_look()
    {
        const auto looks = logged("look: ");
        return looks.empty() ? -1 : std::stoi(looks.back());
    }

    // The service's log lines of one action.
    static std::vector<std::string> service_requests(const std::string& action)
    {
        std::ifstream in(env("JOURNEY_SERVICE_LOG"));
        std::vector<std::string> found;
        // The lines of earlier runs come first.
        int skipped = std::atoi(env("JOURNEY_SERVICE_LOG_START").c_str());
        for (std::string line; std::getline(in, line);)
            if (skipped-- <= 0 && line.find("act=" + action + " ") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // Connected, and the window shows it (the connected look of either edition).
    static bool connected(Tfui_main& window)
    {
        return window.controller().accelerating() && !window.controller().workerRunning()
            && (last_look() == 2 || last_look() == 5);
    }

    // Clicks the connect button while connected and waits for the idle look.
    // The status line shows one text a second and drops a text when nine
    // wait, so the texts of the connect are shown first.
    static void disconnect(Tfui_main& window)
    {
        EXPECT_TRUE(run_until([&] { return window.controller().statusesWaiting() == 0; }, 15));
        window.connect_button()->click();
        EXPECT_TRUE(run_until([&] { return !window.controller().accelerating() && !window.controller().workerRunning(); }, 30));
        EXPECT_TRUE(run_until([] { return !statuses().empty() && statuses().back().starts_with("加速器已停止！上次用时："); }, 10))
            << joined(statuses());
    }

    RecordedBoxes boxes;
};

// The order of the controller's texts when the automatic sequence ends with
// OpenVPN: PPTP and L2TP, where the machine offers them, fail first.
const std::regex kAutomaticSequence(
    "正在启动加速\\.\\.\\.\\|"
    "(初始化模式1\\.\\.\\.\\|(启动失败，尝试修复链接[123]?\\.\\.\\.\\|)*模式1无响应\\.\\.\\.\\|)?"
    "(初始化模式2\\.\\.\\.\\|(启动失败，尝试修复链接[123]?\\.\\.\\.\\|)*模式2无响应\\.\\.\\.\\|)?"
    "(正在自动安装模式三驱动程序\\.\\.\\.\\|)?"
    "初始化模式3\\.\\.\\.\\|");

TEST_F(Journey, NetworkEditionRoutesTheChosenRegionThroughTheNodeAndLeavesNothingBehind)
{
    const std::string table_before = route_table();
    run_program_with([&](Tfui_main& window) {
        // 自动加速 clicked the connect button after the login.
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        ASSERT_TRUE(run_until([] { return showed("初始化模式3..."); }, 15)) << joined(statuses());

        SCOPED_TRACE("login, server list with live figures, automatic node choice");
        EXPECT_EQ(g_context->account, "demo_month");
        ASSERT_EQ(server_list().telecom.size(), 2u);
        const std::map<std::string, std::pair<std::string, std::string>> regions = {
            {"10.61.1.11", {env("JOURNEY_HG_IP"), env("JOURNEY_RB_IP")}},
            {"10.61.2.12", {env("JOURNEY_RB_IP"), env("JOURNEY_HG_IP")}},
        };
        ASSERT_TRUE(regions.count(g_context->servip)) << g_context->servip;
        EXPECT_TRUE(g_context->servname == "韩国电信1" || g_context->servname == "日本电信1") << g_context->servname;
        EXPECT_EQ(window.label("lblserver")->text().toStdString(), g_context->servname);
        {
            // A fresh probe: the chosen node's agent counts our openvpn session.
            std::lock_guard guard(server_list().lock);
            g_context->modules.speed.speeding(server_list().telecom);
            for (const TSpeeding* entry : server_list().telecom) {
                SCOPED_TRACE(entry->host);
                EXPECT_LT(entry->stat->time, 1000u);
                EXPECT_EQ(entry->stat->online, entry->host == g_context->servip ? 1u : 0u);
            }
        }

        SCOPED_TRACE("automatic dial: the sequence reaches OpenVPN");
        EXPECT_TRUE(std::regex_match(joined(statuses()), kAutomaticSequence)) << joined(statuses());
        EXPECT_EQ(g_context->dial, 3);
        EXPECT_EQ(window.label("lblDial")->text().toStdString(), "模式三");
        EXPECT_EQ(last_look(), 2);

        SCOPED_TRACE("the tunnel process is on record with the token it carries");
        {
            const std::vector<Troute_journal::Entry> records = route_journal().entries();
            const std::vector<platform::ProcessEntry> processes = platform::list_processes();
            const auto runs_openvpn = [&](int pid) {
                return std::any_of(processes.begin(), processes.end(),
                                   [&](const platform::ProcessEntry& process) { return process.pid == pid && process.file_name == "openvpn"; });
            };
            const auto openvpn = std::find_if(records.begin(), records.end(), [&](const Troute_journal::Entry& record) {
                return record.kind == Troute_journal::Entry::Kind::process && runs_openvpn(record.pid);
            });
            ASSERT_NE(openvpn, records.end());
            EXPECT_TRUE(platform::process_carries_token(openvpn->pid, openvpn->token));
        }

        SCOPED_TRACE("the region's ranges through the tunnel, the rest direct");
        const auto& [region_address, other_address] = regions.at(g_context->servip);
        EXPECT_EQ(route_device(region_address), "kestrunvpn");
        EXPECT_EQ(route_device(other_address), "lan0");
        EXPECT_EQ(route_device(env("JOURNEY_INTERNET_IP")), "lan0");
        EXPECT_EQ(route_device(g_context->servip), "lan0");
        EXPECT_NE(route_table().find(g_context->servip + " via 10.60.0.1 dev lan0"), std::string::npos) << route_table();
        // Name resolution stays on the local line: a host route for each DNS
        // server (a local resolver on the loopback needs none).
        for (const std::string& server : lines_of(command_output("sed -n 's/^nameserver *//p' /etc/resolv.conf"))) {
            if (server.starts_with("127.") || server.find(':') != std::string::npos)
                continue;
            SCOPED_TRACE("DNS server " + server);
            EXPECT_NE(route_table().find(server + " via 10.60.0.1 dev lan0"), std::string::npos) << route_table();
        }
        EXPECT_GT(tunnel_routes().size(), 100u);
        // The node forwards and masquerades: the game server sees the node.
        EXPECT_EQ(exchange(region_address), "echo " + region_address + " from " + (g_context->servip == "10.61.1.11" ? "10.70.1.1" : "10.70.2.1") + " xxxxx");
        EXPECT_EQ(exchange(other_address), "");
        EXPECT_EQ(exchange(env("JOURNEY_INTERNET_IP")), "echo " + env("JOURNEY_INTERNET_IP") + " from 10.60.0.2 xxxxx");

        SCOPED_TRACE("traffic figures move with the data");
        QLabel* traffic = window.label("lblMessage");
        ASSERT_NE(traffic, nullptr);
        const double before = downloaded(traffic->text());
        ASSERT_GE(before, 0) << traffic->text().toStdString();
        EXPECT_FALSE(exchange(region_address, 300, 1000).empty());
        EXPECT_TRUE(run_until([&] { return downloaded(traffic->text()) >= before + 250 * 1000; }, 5))
            << traffic->text().toStdString();

        SCOPED_TRACE("the relay box sends everything through the tunnel, and back");
        EXPECT_TRUE(window.relay_box()->isEnabled());
        window.relay_box()->click();
        EXPECT_TRUE(run_until([] { return route_device(env("JOURNEY_INTERNET_IP")) == "kestrunvpn"; }, 5));
        EXPECT_EQ(exchange(env("JOURNEY_INTERNET_IP")), "echo " + env("JOURNEY_INTERNET_IP") + " from " + g_context->servip + " xxxxx");
        window.relay_box()->click();
        EXPECT_TRUE(run_until([] { return route_device(env("JOURNEY_INTERNET_IP")) == "lan0"; }, 5));

        SCOPED_TRACE("disconnect");
        const std::string node = g_context->servip;
        disconnect(window);
        EXPECT_EQ(last_look(), 0);
        EXPECT_TRUE(tunnel_routes().empty());
        EXPECT_EQ(route_device(region_address), "lan0");
        EXPECT_EQ(exchange(region_address), "");
        const auto logins = service_requests("VPNLogin");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_NE(logins[0].find("usr=demo_month pw=*** vpnServerIp=" + node + " "), std::string::npos) << logins[0];
        EXPECT_NE(logins[0].find(" clientType=1 "), std::string::npos) << logins[0];
        EXPECT_NE(logins[0].find("-> err=1"), std::string::npos) << logins[0];
        const auto reports = service_requests("CheckHangUpLink");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("usr=demo_month pwd=*** serverip=" + node + " linktype=3 clientversion=1 hanguptype=0"),
                  std::string::npos)
            << reports[0];
    });
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("; ").toStdString();
    // The program has ended: every route it added and every metric it raised is undone.
    EXPECT_EQ(route_table(), table_before);
}

TEST_F(Journey, GameEditionRoutesTheGamesNetworksAndLeavesTheRestDirect)
{
    run_program_with([&](Tfui_main& window) {
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        EXPECT_EQ(static_cast<int>(g_context->versionType), 1);
        EXPECT_EQ(g_context->gameName, "坦克世界");
        EXPECT_EQ(last_look(), 5);
        const std::string game = env("JOURNEY_GAME_IP");
        const std::string network = game.substr(0, game.rfind('.')) + ".0/24";
        const auto routes = tunnel_routes();
        EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [&](const std::string& r) { return r.starts_with(network + " "); }))
            << command_output("ip route");
        for (const std::string& route : routes) {
            SCOPED_TRACE(route);
            // The game's networks, each a /24, and host routes (DNS) only.
            EXPECT_TRUE(route.find("/24 ") != std::string::npos || route.find('/') == std::string::npos);
        }
        EXPECT_EQ(route_device(game), "kestrunvpn");
        EXPECT_EQ(exchange(game).substr(0, ("echo " + game + " from 10.70.").size()), "echo " + game + " from 10.70.");
        EXPECT_EQ(route_device(env("JOURNEY_HG_IP")), "lan0");
        EXPECT_EQ(route_device(env("JOURNEY_INTERNET_IP")), "lan0");
        EXPECT_EQ(exchange(env("JOURNEY_INTERNET_IP")), "echo " + env("JOURNEY_INTERNET_IP") + " from 10.60.0.2 xxxxx");
        const auto logins = service_requests("VPNLogin");
        ASSERT_FALSE(logins.empty());
        EXPECT_NE(logins.back().find(" clientType=2 "), std::string::npos) << logins.back();

        disconnect(window);
        EXPECT_EQ(last_look(), 6);
        EXPECT_TRUE(tunnel_routes().empty());
        EXPECT_EQ(route_device(game), "lan0");
        EXPECT_EQ(exchange(game), "");
    });
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("; ").toStdString();
}

// The learned-address cache, each row as "address gameid".
std::vector<std::string> cached_rows()
{
    std::vector<Tgame_route> rows;
    if (g_db_query_gamecache)
        db_game_select_gameroutecache(*g_db_query_gamecache, rows);
    std::vector<std::string> texts;
    for (const Tgame_route& row : rows)
        texts.push_back(row.ip + " " + std::to_string(row.gameid));
    return texts;
}

// The game's program talks to a server of the game that the shipped data
// does not list, reachable straight (JOURNEY_DIRECT_DELAY_MS slower) and
// through the node: the client routes its /24 through the tunnel, keeps it
// in the cache and, after the disconnect, reports it to the service.
TEST_F(Journey, GameEditionLearnsAServerOfTheGamesProgramAndReportsItAfterTheDisconnect)
{
    const std::string server = env("JOURNEY_UNLISTED_GAME_IP");
    const std::string network = server.substr(0, server.rfind('.')) + ".0/24";
    const std::string game_id = env("JOURNEY_GAME_ID");
    const auto learned_route = [&] {
        for (const std::string& route : tunnel_routes())
            if (route.starts_with(network + " "))
                return route;
        return std::string();
    };
    run_program_with([&](Tfui_main& window) {
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        EXPECT_EQ(route_device(server), "lan0");
        EXPECT_EQ(exchange(server), "echo " + server + " from 10.60.0.2 xxxxx") << "the direct path";
        EXPECT_TRUE(cached_rows().empty());

        ChildProcess game(env("JOURNEY_GAME_PROGRAM"), {server, env("JOURNEY_ECHO_PORT")});
        ASSERT_TRUE(game.wait_for_output("connected", 10)) << game.output();
        const auto connected_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(run_until([&] { return !learned_route().empty(); }, 10)) << command_output("ip route");
        EXPECT_LE(std::chrono::steady_clock::now() - connected_at, std::chrono::seconds(2)) << "routed within 2 s of the game's connect";
        EXPECT_NE(learned_route().find(" proto 74 "), std::string::npos) << learned_route();
        const auto journal = route_journal().entries();
        EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const Troute_journal::Entry& entry) {
            return entry.kind == Troute_journal::Entry::Kind::route && entry.scope == Troute_journal::Scope::connection
                && entry.route.destination == inet_addr(network.substr(0, network.find('/')).c_str());
        })) << "journalled as a route of the connection";
        EXPECT_EQ(route_device(server), "kestrunvpn");
        EXPECT_EQ(exchange(server).substr(0, ("echo " + server + " from 10.70.").size()), "echo " + server + " from 10.70.")
            << "a new connection goes through the node";
        // The cache row follows the route at once.
        EXPECT_TRUE(run_until([] { return !cached_rows().empty(); }, 5));
        EXPECT_EQ(cached_rows(), std::vector<std::string>{server + " " + game_id});
        EXPECT_TRUE(run_until([&] { return showed("已学习游戏服务器 " + server); }, 10)) << joined(statuses());
        // The running-state panel compares the two ways to the game's server:
        // the delays the two paths were given.
        const std::regex shown_delays("直连 (\\d+)ms → 加速 (\\d+)ms");
        std::smatch figures;
        std::string delays;
        EXPECT_TRUE(run_until([&] {
            delays = window.label("lblPathDelay")->text().toStdString();
            return std::regex_match(delays, figures, shown_delays);
        },
                              15))
            << delays;
        if (figures.size() == 3) {
            EXPECT_NEAR(std::stoi(figures[1]), std::stoi(env("JOURNEY_DIRECT_DELAY_MS")), 2) << delays;
            EXPECT_NEAR(std::stoi(figures[2]), std::stoi(env("JOURNEY_TUNNEL_DELAY_MS")), 2) << delays;
        }
        // The node's delay, second by second, in the graph and the tray's tip.
        EXPECT_TRUE(run_until([&] { return window.tray_tooltip().contains("节点延迟 "); }, 10))
            << window.tray_tooltip().toStdString();
        // The game's networks from the shipped data stay as they were.
        EXPECT_EQ(route_device(env("JOURNEY_GAME_IP")), "kestrunvpn");
        EXPECT_EQ(route_device(env("JOURNEY_INTERNET_IP")), "lan0");
        game.stop();

        disconnect(window);
        EXPECT_TRUE(learned_route().empty());
        EXPECT_EQ(route_device(server), "lan0");
        const std::string stored = "stored: " + server + " (game " + game_id + ")";
        EXPECT_TRUE(run_until([&] {
            std::ifstream in(env("JOURNEY_SERVICE_LOG"));
            for (std::string line; std::getline(in, line);)
                if (line.find(stored) != std::string::npos)
                    return true;
            return false;
        },
                              20))
            << "the service stored the learned server";
        EXPECT_TRUE(run_until([] { return cached_rows().empty(); }, 10)) << testing::PrintToString(cached_rows());
    });
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("; ").toStdString();
}

// A user whose line is detected as 网通 (the client's address is outside
// dx.rut) connects through a node's 网通 address: the nodes carry one on each
// line, and no line leaves the server window empty and asks to pay.
TEST_F(Journey, ADetectedNetcomLineConnectsThroughTheNodesNetcomAddresses)
{
    run_program_with([&](Tfui_main& window) {
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        EXPECT_EQ(g_context->localnet_1, lncnc);
        EXPECT_EQ(g_context->localnet, "网通");
        EXPECT_EQ(server_list().netcom.size(), 2u);
        const std::map<std::string, std::pair<std::string, std::string>> nodes = {
            {"10.61.1.21", {env("JOURNEY_HG_IP"), "10.70.1.1"}},
            {"10.61.2.22", {env("JOURNEY_RB_IP"), "10.70.2.1"}},
        };
        ASSERT_TRUE(nodes.count(g_context->servip)) << g_context->servip;
        EXPECT_EQ(route_device(g_context->servip), "lan0");
        const auto& [region_address, node_side] = nodes.at(g_context->servip);
        EXPECT_EQ(route_device(region_address), "kestrunvpn");
        EXPECT_EQ(exchange(region_address), "echo " + region_address + " from " + node_side + " xxxxx");
        disconnect(window);
    });
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("; ").toStdString();
}

// The node's openvpn goes away under a connected client.
TEST_F(Journey, ALostLinkShowsTheIdleLookAndIsReported)
{
    run_program_with([&](Tfui_main& window) {
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        ASSERT_TRUE(nodes().count(g_context->servip)) << g_context->servip;
        const size_t reports_before = service_requests("CheckHangUpLink").size();
        ASSERT_TRUE(stop_openvpn_server(nodes().at(g_context->servip)));

        EXPECT_TRUE(run_until([&] { return !window.controller().accelerating(); }, 5));
        EXPECT_TRUE(run_until([] { return last_look() == 0; }, 3));
        EXPECT_FALSE(window.controller().linkWatch());
        EXPECT_TRUE(window.label("lblserver")->isEnabled());
        ASSERT_TRUE(run_until([&] { return service_requests("CheckHangUpLink").size() > reports_before; }, 5));
        const std::string report = service_requests("CheckHangUpLink").back();
        EXPECT_NE(report.find("serverip=" + g_context->servip + " linktype=3 clientversion=2 "), std::string::npos) << report;
        // The service's usermsg for a lost link, shown once the queue reaches it.
        EXPECT_TRUE(run_until([] { return showed("加速链接已断开，请检查网络后重新连接。"); }, 15)) << joined(statuses());
        EXPECT_TRUE(tunnel_routes().empty()) << command_output("ip route");
    });
}

// The node's openvpn goes away under a connected client and comes back: the
// client's own openvpn must not outlive the link, or it refuses the next dial
// and later comes up by itself behind the idle window.
TEST_F(Journey, AfterALostNodeComesBackAClickConnectsAgain)
{
    run_program_with([&](Tfui_main& window) {
        ASSERT_TRUE(run_until([&] { return connected(window); }, 90)) << joined(statuses());
        ASSERT_TRUE(nodes().count(g_context->servip)) << g_context->servip;
        const std::string address = g_context->servip;
        const Node node = nodes().at(address);
        ASSERT_TRUE(stop_openvpn_server(node));

        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(run_until([&] { return last_look() == 0 && tunnel_routes().empty(); }, 3))
            << "look " << last_look() << "\n"
            << command_output("ip route");
        const auto idle_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
        std::printf("idle look and no tunnel route %lld ms after the node's server stopped\n",
                    static_cast<long long>(idle_after.count()));
        EXPECT_TRUE(run_until([&] { return !window.controller().workerRunning() && window.connect_button()->isEnabled(); }, 30));
        EXPECT_FALSE(window.controller().accelerating());

        ASSERT_TRUE(start_openvpn_server(node, platform::program_path("node-openvpn.log")));
        // Nothing comes up by itself behind the idle window.
        EXPECT_TRUE(command_output("ip -o -4 addr show dev kestrunvpn 2>/dev/null").empty())
            << command_output("ip -o -4 addr show dev kestrunvpn");
        EXPECT_EQ(last_look(), 0);

        const size_t shown_before = statuses().size();
        window.connect_button()->click();
        ASSERT_TRUE(run_until([&] { return connected(window); }, 60)) << joined(statuses());
        EXPECT_EQ(g_context->dial, 3);
        EXPECT_EQ(g_context->servip, address);
        EXPECT_FALSE(tunnel_routes().empty());
        const auto shown = statuses();
        for (size_t i = shown_before; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].find("服务器无响应"), std::string::npos) << joined(shown);

        disconnect(window);
        EXPECT_TRUE(tunnel_routes().empty());
    });
}

// The service refuses the VPN login (a wrong password): its message, no dial.
TEST_F(Journey, ARefusedVpnLoginShowsTheServicesMessageAndDialsNothing)
{
    const std::string table_before = route_table();
    run_program_with([&](Tfui_main& window) {
        EXPECT_FALSE(window.controller().accelerating());  // 自动加速 not ticked for this run
        g_context->password = "not-the-password";
        window.connect_button()->click();
        // The worker ends before the window has handled all it posted: the
        // enabled button is the last of those.
        ASSERT_TRUE(run_until([&] { return !boxes.shown.isEmpty() && !window.controller().workerRunning() && window.connect_button()->isEnabled(); }, 60));
        const auto logins = service_requests("VPNLogin");
        ASSERT_EQ(logins.size(), 1u) << ::testing::PrintToString(logins);
        const size_t message = logins[0].find("-> err=0 msg=");
        ASSERT_NE(message, std::string::npos) << logins[0];
        EXPECT_TRUE(boxes.shown.back().endsWith(QString::fromStdString("|" + logins[0].substr(message + 13))))
            << boxes.shown.join("; ").toStdString();
        EXPECT_EQ(boxes.shown.size(), 1);
        EXPECT_FALSE(window.controller().accelerating());
        EXPECT_FALSE(showed("正在启动加速...") || showed("初始化模式1...") || showed("初始化模式3...")) << joined(statuses());
        EXPECT_TRUE(tunnel_routes().empty());
        EXPECT_TRUE(window.connect_button()->isEnabled());
        // The adapter, where an earlier run installed it, carries no tunnel.
        EXPECT_TRUE(command_output("ip -o -4 addr show dev kestrunvpn 2>/dev/null").empty());
    });
    EXPECT_EQ(route_table(), table_before);
}

}  // namespace
