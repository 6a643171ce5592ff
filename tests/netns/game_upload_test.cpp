// The upload of learned game addresses against the reference service on
// 127.0.0.1:80, in the suite's own network namespace.
//
//   127.0.0.1:80   validation-service
//   127.0.0.2:80   a relay to it that writes to the cache while the request
//                  is on its way (between the cache's read and its removal)
//   127.0.0.3:80   a canned server that records whether anything was sent
//   127.0.0.4      nothing listens: an unreachable server
#include "games/game_upload.h"
#include "games/sqlite_api.h"

#include "core/kzr_global_context.h"
#include "core/library_units.h"
#include "games/game_database.h"
#include "games/game_db_fixture.h"
#include "games/ul_game_thread.h"
#include "service/proto_http.h"
#include "support/canned_http_server.h"
#include "support/log_capture.h"
#include "support/reference_service.h"
#include "support/temp_program_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds the reference service's configuration: one account (alice) and one server type, with no
// title messages and empty net and game server lists.
QJsonObject reference_config()
{
    return QJsonObject{
        {"siteName", "Quillon"},
        {"accounts", QJsonArray{service_account("alice", "secret1", 1, 30)}},
        {"serverTypes", QJsonArray{QJsonObject{{"id", "dx"}, {"name", "电信专区"}, {"pid", ""}, {"level", 1}}}},
        {"titleMessages", QJsonArray{}},
        {"servers", QJsonObject{{"net", QJsonArray{}}, {"game", QJsonArray{}}}},
    };
}

// Returns a TCP socket listening on address:port, or -1 when bind or listen fails. SO_REUSEADDR
// lets a later test bind the same address and port right after an earlier listener closed.
int listen_on(const char* address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &where.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Relays one connection to the service, running `meanwhile` once the client
// has connected and before the request goes on.
class Relay {
public:
    // m_listener is declared before m_thread, so it is initialised first and the thread starts
    // with the listening socket already set.
    Relay(const char* address, std::function<void()> meanwhile)
        : m_listener(listen_on(address, 80))
        , m_thread([this, meanwhile = std::move(meanwhile)] { relay_one(meanwhile); })
    {
    }
    // Shutting the listener down ends an accept that is still waiting when no client came, so join
    // does not block; the socket is closed only after the thread no longer uses it.
    ~Relay()
    {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

private:
    void relay_one(const std::function<void()>& meanwhile)
    {
        // Only one connection is relayed. A failed accept, as after the destructor's shutdown,
        // ends the thread without running meanwhile.
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        // The client connects only after it has read the cache. Its request cannot reach the
        // service until this returns, so rows written here land between the cache's read and its
        // removal.
        meanwhile();
        const int service = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(80);
        inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        // When the service cannot be reached, the client's connection is closed with no reply.
        if (connect(service, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
            pump(client, service);
        close(service);
        close(client);
    }

    // Copies bytes both ways until a read returns 0 or fails, a write is short, poll fails, or 5 s
    // pass with no data on either side.
    static void pump(int client, int service)
    {
        pollfd ends[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
        char buffer[4096];
        while (poll(ends, 2, 5000) > 0) {
            for (int side = 0; side < 2; ++side) {
                // POLLHUP is watched too, so a closed end is read: read then returns 0 and ends
                // the relay.
                if (!(ends[side].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t got = read(ends[side].fd, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                if (write(ends[1 - side].fd, buffer, static_cast<size_t>(got)) != got)
                    return;
            }
        }
    }

    int m_listener;
    std::thread m_thread;
};

class GameUploadTest : public ::testing::Test {
protected:
    // One service serves the whole suite, so its stored rows pile up from test to test; each test
    // uses addresses no other test uses.
    static void SetUpTestSuite() { service = std::make_unique<ReferenceService>(reference_config()); }
    static void TearDownTestSuite() { service.reset(); }

    // The game database file is written with the default key before game_database_unit_init runs.
    // Tests that point g_proto_http_obj_login->host elsewhere do so after this.
    void SetUp() override
    {
        ASSERT_TRUE(service->running()) << service->log();
        kzr_global_context_init();
        g_context->loginServer = "127.0.0.1";
        ASSERT_TRUE(proto_http_new(g_proto_http_obj_login));
        ASSERT_TRUE(ks_kzr_library_load());
        ASSERT_TRUE(write_game_db(folder.file("game.db"), kDefaultGameDatabaseKey, ""));
        game_database_unit_init();
    }
    // Frees the units in the reverse order of SetUp.
    void TearDown() override
    {
        game_database_unit_free();
        ks_kzr_library_free();
        proto_http_free(g_proto_http_obj_login);
        kzr_global_context_free();
    }

    // Writes the row straight into the cache table of the same database file the upload pass
    // reads.
    void learn(const std::string& ip, int gameid) const
    {
        ASSERT_TRUE(run_game_sql(folder.file("game.db"), kDefaultGameDatabaseKey,
                                 "insert into kzr_c_gameipcache values ('" + ip + "', " + std::to_string(gameid) + ");"));
    }
    // Ordered by rowid, so tests can compare rows in insertion order.
    Rows cache() const
    {
        return query_rows(folder.file("game.db"), kDefaultGameDatabaseKey,
                          "select ip, gameid from kzr_c_gameipcache order by rowid");
    }
    // What the service stored from `ip`'s uploads.
    static Rows stored(const std::string& ip)
    {
        // The service's database is read with no key.
        return query_rows(service->database_path(), "", "select ip, gameid from game_routes where ip = '" + ip + "'");
    }

    static std::unique_ptr<ReferenceService> service;
    TempProgramFolder folder;
};

std::unique_ptr<ReferenceService> GameUploadTest::service;

TEST_F(GameUploadTest, OneEntryIsSentAsAnArrayOfOneAndRemovedFromTheCache)
{
    learn("203.0.113.9", 42);
    EXPECT_EQ(game_upload_data({{0, "203.0.113.9", 0, 0, 42}}), R"([{"gameid":42,"ip":"203.0.113.9"}])");
    LogCapture log;
    ul_game_thread().start();
    ul_game_thread().wait();
    EXPECT_TRUE(contains_in_order(log.lines(), {{"kzr_thread", "upload gameroutecache = True"}}));
    EXPECT_EQ(stored("203.0.113.9"), (Rows{{"203.0.113.9", "42"}}));
    EXPECT_TRUE(cache().empty());
}

TEST_F(GameUploadTest, ARefusedUploadKeepsEveryCacheRow)
{
    learn("203.0.113.10", 1);
    learn("not an address", 2);
    LogCapture log;
    run_ul_game_pass();
    // The service refuses the whole batch because of the malformed address, so even the valid row
    // is neither stored nor removed from the cache.
    EXPECT_TRUE(contains_in_order(log.lines(), {{"kzr_game", "proto_game_upload_gameroute = false"}, {"kzr_thread", "upload gameroutecache = False"}}));
    EXPECT_EQ(cache(), (Rows{{"203.0.113.10", "1"}, {"not an address", "2"}}));
    EXPECT_TRUE(stored("203.0.113.10").empty());

    int code = -1;
    std::string error;
    // A null list fails before any request is sent and reports kNoUploadList.
    EXPECT_FALSE(proto_game_upload_gameroute(*g_proto_http_obj_login, nullptr, code, error));
    EXPECT_EQ(code, kNoUploadList);
}

TEST_F(GameUploadTest, ARowLearnedWhileTheUploadIsOnItsWaySurvives)
{
    learn("203.0.113.11", 3);
    // Sends the pass's request through the relay, so rows can be written while it is on its way.
    g_proto_http_obj_login->host = "127.0.0.2";
    {
        // The same address learned again, and a new one, after the cache was read.
        Relay relay("127.0.0.2", [this] {
            learn("203.0.113.11", 3);
            learn("203.0.113.20", 7);
        });
        run_ul_game_pass();
    }
    EXPECT_EQ(stored("203.0.113.11"), (Rows{{"203.0.113.11", "3"}}));
    EXPECT_EQ(cache(), (Rows{{"203.0.113.11", "3"}, {"203.0.113.20", "7"}}));
}

// Each disconnect starts a pass; one that comes while a pass is on its way
// waits for nothing and has one more pass follow, which sends what was
// learned meanwhile.
TEST_F(GameUploadTest, AStartWhileAPassRunsWaitsForNothingAndBringsOneMorePass)
{
    learn("203.0.113.13", 5);
    g_proto_http_obj_login->host = "127.0.0.2";
    LogCapture log;
    {
        Relay relay("127.0.0.2", [this] {
            learn("203.0.113.21", 8);
            // Points the follow-up pass straight at the service, since the relay serves only one
            // connection.
            g_proto_http_obj_login->host = "127.0.0.1";
            // The pass on its way waits for this very relay: a start that waited for it would hold both up.
            start_ul_game_pass();
        });
        start_ul_game_pass();
        ul_game_thread().wait();
    }
    // Only the thread's lines are kept; each pass writes one, so two True lines mean two passes
    // that each uploaded.
    std::vector<LogLine> passes;
    for (const LogLine& line : log.lines())
        if (line.first == "kzr_thread")
            passes.push_back(line);
    EXPECT_EQ(passes, (std::vector<LogLine>{{"kzr_thread", "upload gameroutecache = True"}, {"kzr_thread", "upload gameroutecache = True"}}));
    EXPECT_EQ(stored("203.0.113.13"), (Rows{{"203.0.113.13", "5"}}));
    EXPECT_EQ(stored("203.0.113.21"), (Rows{{"203.0.113.21", "8"}}));
    EXPECT_TRUE(cache().empty());
}

TEST_F(GameUploadTest, AnEmptyCacheSendsNothing)
{
    CannedHttpServer recorder(80, "127.0.0.3");
    g_proto_http_obj_login->host = "127.0.0.3";
    LogCapture log;
    run_ul_game_pass();
    EXPECT_TRUE(contains_in_order(log.lines(), {{"kzr_thread", "upload gameroutecache = False"}}));
    EXPECT_TRUE(recorder.requests().empty());
}

TEST_F(GameUploadTest, FailuresToReachTheServiceOrToCopyTheRequestObjectKeepTheCache)
{
    learn("203.0.113.12", 4);
    g_proto_http_obj_login->host = "127.0.0.4";
    {
        LogCapture log;
        run_ul_game_pass();
        const auto lines = log.lines();
        const bool reported = std::any_of(lines.begin(), lines.end(), [](const LogLine& line) {
            return line.first == "kzr_thread" && line.second.starts_with("TULGameThread err = ");
        });
        EXPECT_TRUE(reported);
    }
    // With the login object freed, the pass's clone of it fails. The log must then hold only that
    // one line, showing the pass stops there, and the row learned above stays in the cache.
    proto_http_free(g_proto_http_obj_login);
    {
        LogCapture log;
        run_ul_game_pass();
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{"kzr_thread", "TULGameThread.proto_http_clone = false"}}));
    }
    EXPECT_EQ(cache(), (Rows{{"203.0.113.12", "4"}}));
}

}  // namespace
