// The browser panel with its real page helper (quillon-web) on a virtual X
// display, against a local web server: the page is asked for, the forum form
// arrives as posted, the helper and every process of its engine end while the
// panel is suspended, and a helper that dies leaves the placeholder.
#include "outside/quillon_web/web_message.h"
#include "platform/process.h"
#include "support/canned_http_server.h"
#include "support/temp_program_folder.h"
#include "ui/browser_panel.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the event loop until `condition` holds, at most `seconds`.
template <class Condition>
bool process_until(Condition condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The processes of the process group `group`: the helper and its engine's.
std::vector<int> group_members(int group)
{
    std::vector<int> members;
    for (const platform::ProcessEntry& process : platform::list_processes())
        if (platform::process_group_of(process.pid) == group)
            members.push_back(process.pid);
    return members;
}

// What xwininfo says of the children of the X window `id`.
std::string window_children(WId id)
{
    const platform::ProgramRun run = platform::run_program("xwininfo", {"-children", "-id", std::to_string(id)}, 5000);
    return run.outcome == platform::ProgramRun::Outcome::finished ? run.output : std::string();
}

// Whether the X window `id` holds the page helper's window, and nothing else.
bool holds_helper_window(WId id)
{
    const std::string children = window_children(id);
    return children.find("1 child:") != std::string::npos && children.find("\"quillon-web\"") != std::string::npos;
}

class WebHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!BrowserPanel::web_engine_usable())
            GTEST_SKIP() << "no X display: Xvfb could not be started, and the page helper needs one";
        folder.copy_from_build("quillon-web");
        server.set_reply("<html><body><p>the service's page</p></body></html>");
    }

    QUrl address(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(QLatin1String(path)));
    }

    // How many requests began with `start` ("GET /page.html").
    int requests(const std::string& start) const
    {
        int count = 0;
        for (const CannedHttpServer::Request& request : server.requests())
            count += request.head.starts_with(start) ? 1 : 0;
        return count;
    }

    static std::unique_ptr<BrowserPanel> shown_panel()
    {
        auto panel = std::make_unique<BrowserPanel>();
        panel->resize(248, 416);
        panel->show();
        return panel;
    }

    TempProgramFolder folder;
    CannedHttpServer server;
};

}  // namespace

TEST_F(WebHelperTest, ShowsThePageEndsWithTheSuspendAndShowsThePageAgainOnReturn)
{
    auto panel = shown_panel();
    panel->show_page(address("/ad/index.html"));
    ASSERT_TRUE(panel->has_browser());
    const int helper = panel->helper_process();
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(process_until([&] { return requests("GET /ad/index.html ") == 1; }, 60)) << "the page was never asked for";
    ASSERT_TRUE(process_until([&] { return group_members(helper).size() >= 2; }, 30)) << "the engine's processes run in the helper's group";
    // The helper's window lives inside the panel's, even once its views draw.
    const auto* host = panel->findChild<QWidget*>();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(process_until([&] { return holds_helper_window(host->winId()); }, 10)) << window_children(host->winId());

    // The form reaches the forum exactly as the window made it, whatever it holds.
    const QByteArray form = QStringLiteral("user=al%26ice&pw=p%3Dw&x=a=b&note=1\n2 中").toUtf8();
    panel->forum_login(address("/postlogin.php"), form);
    ASSERT_TRUE(process_until([&] { return requests("POST /postlogin.php ") == 1; }, 30));
    for (const CannedHttpServer::Request& request : server.requests()) {
        if (request.head.starts_with("POST ")) {
            EXPECT_EQ(request.body, form.toStdString());
        }
    }

    panel->set_suspended(true);
    EXPECT_FALSE(panel->has_browser());
    EXPECT_TRUE(process_until([&] { return group_members(helper).empty(); }, 20))
        << group_members(helper).size() << " processes of the helper's group are left";

    const int asked = requests("GET /ad/index.html ");
    panel->set_suspended(false);
    ASSERT_TRUE(panel->has_browser());
    EXPECT_NE(panel->helper_process(), helper);
    EXPECT_TRUE(process_until([&] { return requests("GET /ad/index.html ") > asked; }, 60)) << "the page was not shown again";

    const int last = panel->helper_process();
    panel.reset();
    EXPECT_TRUE(process_until([&] { return group_members(last).empty(); }, 20)) << "the helper outlived its panel";
}

TEST_F(WebHelperTest, AHelperThatDiesLeavesThePlaceholderUntilTheWindowReturns)
{
    auto panel = shown_panel();
    const QUrl page = address("/ad/index.html");
    panel->show_page(page);
    const int helper = panel->helper_process();
    ASSERT_TRUE(process_until([&] { return requests("GET /ad/index.html ") == 1; }, 60));
    ASSERT_TRUE(platform::terminate_process_group(helper));

    ASSERT_TRUE(process_until([&] { return !panel->has_browser(); }, 10));
    const auto* placeholder = panel->findChild<QLabel*>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->text().contains(page.toString())) << placeholder->text().toStdString();
    // Neither time nor the window's next requests start another helper.
    process_until([] { return false; }, 2);
    panel->forum_login(address("/postlogin.php"), "user=a&pw=b");
    panel->show_page(page);
    EXPECT_FALSE(panel->has_browser());
    EXPECT_EQ(panel->helper_process(), 0);
    EXPECT_EQ(requests("GET /ad/index.html "), 1);

    panel->set_suspended(true);
    panel->set_suspended(false);
    ASSERT_TRUE(panel->has_browser()) << "back in sight, the panel tries again";
    EXPECT_TRUE(process_until([&] { return requests("GET /ad/index.html ") == 2; }, 60));
}

TEST_F(WebHelperTest, WithoutItsHelperThePanelShowsThePlaceholder)
{
    std::filesystem::remove(folder.file("quillon-web"));
    auto panel = shown_panel();
    const QUrl page = address("/ad/index.html");
    panel->show_page(page);
    EXPECT_FALSE(panel->has_browser());
    EXPECT_TRUE(panel->engine_made());
    const auto* placeholder = panel->findChild<QLabel*>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->text().contains(page.toString())) << placeholder->text().toStdString();
}

// The helper started by hand on a channel: it ends when the channel closes
// (the program died), and at the first message it cannot read, naming what
// was wrong and nothing the message held.
TEST_F(WebHelperTest, TheHelperEndsWhenItsChannelClosesOrCarriesNonsense)
{
    const struct {
        const char* what;
        QByteArray sent;
        int exit_code;
    } cases[] = {
        {"the channel closes", {}, 0},
        {"a message it cannot read", web_message::encode({web_message::Command::forum_login, {"http://x/", "pw=secret", "more"}}), 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        int channel[2];
        int errors[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        platform::SpawnOptions options;
        options.own_process_group = true;
        options.descriptors = {{channel[1], web_message::kChannelDescriptor}, {errors[1], 2}};
        const std::optional<int> helper = platform::spawn_process(folder.file("quillon-web"), {}, options);
        close(channel[1]);
        close(errors[1]);
        ASSERT_TRUE(helper.has_value());
        std::this_thread::sleep_for(std::chrono::seconds(1));  // it starts its engine
        if (entry.sent.isEmpty())
            close(channel[0]);
        else
            ASSERT_EQ(write(channel[0], entry.sent.constData(), static_cast<size_t>(entry.sent.size())), entry.sent.size());
        int status = -1;
        const bool ended = process_until([&] { return waitpid(*helper, &status, WNOHANG) == *helper; }, 20);
        if (!ended) {
            platform::terminate_process_group(*helper);
            waitpid(*helper, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), entry.exit_code);
        std::string said;
        char buffer[4096];
        pollfd readable{errors[0], POLLIN, 0};
        while (poll(&readable, 1, 2000) > 0) {
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<size_t>(n));
        }
        close(errors[0]);
        if (!entry.sent.isEmpty()) {
            close(channel[0]);
            EXPECT_NE(said.find("command \"forum\" takes 2 arguments, not 3"), std::string::npos) << said;
            EXPECT_EQ(said.find("secret"), std::string::npos) << said;
        }
        platform::terminate_process_group(*helper);
    }
}
