/*
 * Exercises the validation service's actions and pages through the ServiceTest fixture, whose post
 * and request helpers send a form or a raw HTTP request and return the parsed JSON object or the
 * reply. Each action is checked for the exact keys the client reads and for texts whose GBK size
 * fits its buffers. Malformed requests must still get a well-formed refusal. UploadGame adds
 * direct SQLite reads and clock shifts of the game_routes table to test the per-request and hourly
 * caps. The last tests check that passwords reach neither the log nor a page.
 */
#include "peers/validation-service/service_log.h"

#include "service_fixture.h"

#include <QJsonArray>

#include <sqlite3.h>

#include <filesystem>
#include <set>

using namespace validation;

namespace {

using Keys = std::set<QString>;

// Key sets compare without regard to order, so a test fails on any missing or extra key.
Keys keys_of(const QJsonObject& object)
{
    const QStringList list = object.keys();
    return Keys(list.begin(), list.end());
}

// The size in bytes after the gbk conversion, which the tests hold against the client's fixed
// buffers.
size_t gbk_size(const QJsonValue& value)
{
    return gbk(value.toString().toStdString()).size();
}

// JSON numbers are doubles, and this holds only for a number with no fraction, so 7 passes while
// 7.5 or "7" fails.
bool is_whole_number(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
}

// lanIp is the last field, which lets the malformed-request test drop it with pop_back.
FormFields login(const std::string& user, const std::string& password)
{
    return {{"act", "Login"}, {"usr", user}, {"pwd", password}, {"ver", "version.dll"}, {"diskBind", "WD-1234"}, {"lanIp", "192.168.1.20"}};
}

FormFields vpn_login(const std::string& user, const std::string& password, const std::string& node, const char* client_type)
{
    return {{"act", "VPNLogin"}, {"usr", user}, {"pw", password}, {"vpnServerIp", node}, {"vpnType", "1"}, {"clientVersion", "Quillon v5.62"}, {"clientType", client_type}, {"disksn", "WD-1234"}, {"game", ""}, {"lanIp", "192.168.1.20"}};
}

using ServiceActions = ServiceTest;

// Each reply has exactly these nine keys. usepay echoes the account type, expired and bindUnvalide
// give whether it ended or a trial runs, and haveTime gives the days left. ut must not be empty,
// ut and msg must stay under 30 GBK bytes, and ed and endBind must stay under 20.
TEST_F(ServiceActions, LoginReportsTheAccountInTextsThatFitTheClient)
{
    struct Case {
        const char* user;
        std::string password;
        int usepay;
        int expired;
        int trial;
        int days;
    };
    const std::vector<Case> cases{
        {"paid", kPaidPassword, 1, 0, 0, 30},
        {"trial", kOtherPassword, 0, 0, 1, 7},
        {"trial_over", kOtherPassword, 0, 1, 0, 0},
        {"expired", kOtherPassword, 1, 1, 0, 0},
        {"vip", kOtherPassword, 200, 0, 0, 30},
        {"张三", kOtherPassword, 3, 0, 0, 365},
    };
    const Keys expected{"err", "msg", "haveTime", "expired", "usepay", "ut", "bindUnvalide", "ed", "endBind"};
    for (const Case& c : cases) {
        const QJsonObject reply = post(kAccountResource, login(c.user, c.password));
        EXPECT_EQ(keys_of(reply), expected) << c.user;
        EXPECT_EQ(reply["err"].toInt(), 1) << c.user;
        EXPECT_EQ(reply["usepay"].toInt(), c.usepay) << c.user;
        EXPECT_EQ(reply["expired"].toInt(), c.expired) << c.user;
        EXPECT_EQ(reply["bindUnvalide"].toInt(), c.trial) << c.user;
        EXPECT_EQ(reply["haveTime"].toInt(), c.days) << c.user;
        EXPECT_FALSE(reply["ut"].toString().isEmpty()) << c.user;
        EXPECT_LT(gbk_size(reply["ut"]), 30u);
        EXPECT_LT(gbk_size(reply["msg"]), 30u);
        EXPECT_LT(gbk_size(reply["ed"]), 20u);
        EXPECT_LT(gbk_size(reply["endBind"]), 20u);
    }
}

// A wrong or empty password, an unknown or empty name, and a name that differs only in letter case
// all get the same two-key reply and the same message, so the reply never tells which part was
// wrong.
TEST_F(ServiceActions, LoginRefusesWrongPasswordsAndUnknownAccounts)
{
    // "secret" would be what a server that split at '&' saw of the paid password.
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"paid", "secret"}, {"paid", ""}, {"nobody", kOtherPassword}, {"", ""}, {"PAID", kPaidPassword}}) {
        const QJsonObject reply = post(kAccountResource, login(user, password));
        EXPECT_EQ(keys_of(reply), (Keys{"err", "msg"})) << user << "/" << password;
        EXPECT_EQ(reply["err"].toInt(), 0) << user << "/" << password;
        EXPECT_EQ(reply["msg"].toString(), "账号或密码错误！");
    }
}

// Admission needs a valid account, a node at that address in the list for the client type, and the
// account type in that node's list. Each refusal carries the fragment given in the case, and every
// msg stays within 49 GBK bytes.
TEST_F(ServiceActions, VpnLoginAdmitsValidAccountsOnNodesThatTakeTheirType)
{
    struct Case {
        const char* user;
        std::string password;
        const char* node;
        const char* client_type;
        const char* refusal;  // part of the message, nullptr when admitted
    };
    const std::vector<Case> cases{
        {"paid", kPaidPassword, "10.61.2.11", "1", nullptr},
        {"trial", kOtherPassword, "10.61.2.11", "1", nullptr},
        {"vip", kOtherPassword, "10.61.1.12", "1", nullptr},
        {"vip", kOtherPassword, "10.61.2.12", "1", nullptr},
        {"trial", kOtherPassword, "10.61.2.111", "2", nullptr},
        {"paid", kPaidPassword, "10.61.2.12", "1", "账号类型"},
        {"paid", kPaidPassword, "10.61.9.9", "1", "不存在"},
        {"paid", kPaidPassword, "10.61.2.111", "1", "不存在"},  // a game node, asked by the network edition
        {"paid", kPaidPassword, "10.61.2.11", "3", "客户端类型"},
        {"expired", kOtherPassword, "10.61.2.11", "1", "过期"},
        {"trial_over", kOtherPassword, "10.61.2.11", "1", "试用到期"},
        {"paid", "secret", "10.61.2.11", "1", "密码错误"},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = post(kAccountResource, vpn_login(c.user, c.password, c.node, c.client_type));
        const std::string where = std::string(c.user) + " on " + c.node;
        EXPECT_EQ(reply["err"].toInt(), c.refusal ? 0 : 1) << where;
        EXPECT_LE(gbk_size(reply["msg"]), 49u) << where;
        if (c.refusal) {
            EXPECT_TRUE(reply["msg"].toString().contains(c.refusal)) << where << ": " << reply["msg"].toString().toStdString();
        }
    }
}

// Whatever is wrong, the reply is still HTTP 200 with the octet-stream type, err 0 and a message.
// The cases cover a body that is not zlib, text that is not GBK, a bad percent escape, a missing
// or unknown act, a missing field, and actions sent to the wrong resource.
TEST_F(ServiceActions, MalformedRequestsGetAWellFormedRefusal)
{
    FormFields no_lan_ip = login("paid", kPaidPassword);
    // Drops lanIp, the last field of the login form.
    no_lan_ip.pop_back();
    const std::vector<std::tuple<const char*, std::string_view, std::string>> cases{
        {"empty body", kAccountResource, ""},
        {"not zlib", kAccountResource, "act=LocalIp"},
        {"not GBK", kAccountResource, deflate_zlib("act=Login&usr=\xFF\xFF")},
        {"bad percent escape", kAccountResource, deflate_zlib("act=Login&usr=%Z1")},
        {"no act", kAccountResource, request_body({{"usr", "paid"}})},
        {"unknown act", kAccountResource, request_body({{"act", "Logout"}})},
        {"missing field", kAccountResource, request_body(no_lan_ip)},
        {"wrong resource", kAccountResource, request_body({{"act", "GetServerList"}, {"type", "net"}})},
        {"unknown list", kListResource, request_body({{"act", "GetServerList"}, {"type", "all"}})},
        {"title type not a number", kListResource, request_body({{"act", "GetTitleMsg"}, {"type", "x"}, {"isbind", "0"}})},
    };
    for (const auto& [what, resource, body] : cases) {
        const HttpReply reply = request("POST", std::string(resource), body);
        EXPECT_EQ(reply.status, 200) << what;
        EXPECT_EQ(reply.content_type, "application/octet-stream") << what;
        const QJsonObject object = reply_object(reply.body);
        EXPECT_EQ(object["err"], 0) << what;
        EXPECT_FALSE(object["msg"].toString().isEmpty()) << what;
    }
    // A missing field is named in the message, and an unknown act is echoed back after the fixed
    // prefix.
    EXPECT_TRUE(post(kAccountResource, no_lan_ip)["msg"].toString().contains("lanIp"));
    EXPECT_EQ(post(kAccountResource, {{"act", "Logout"}})["msg"].toString(), "未知的操作：Logout");
    // 誠 ends in a '\' byte in GBK: echoed back it would break the client's JSON reader.
    EXPECT_EQ(post(kAccountResource, {{"act", "誠"}})["msg"].toString(), "未知的操作");
}

TEST_F(ServiceActions, WrongMethodsAndPathsGetHttpErrors)
{
    const std::vector<std::tuple<const char*, const char*, int>> cases{
        {"GET", "kzr_validate/server", 405},
        {"PUT", "net_data/server", 405},
        {"POST", "Index.aspx", 405},
        {"GET", "kzr_validate/server/x", 404},
        {"POST", "validate", 404},
        {"GET", "favicon.ico", 404},
    };
    for (const auto& [method, path, status] : cases)
        EXPECT_EQ(request(method, path, request_body({{"act", "LocalIp"}})).status, status) << method << " " << path;
}

// A request that found no worker in time: the client shows an action's refusal; anything else is 503.
TEST(ServiceBusy, ActionsGetARefusalTheClientShowsAndPagesGet503)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
        bool json_refusal;
    };
    const Case cases[] = {
        {"POST", "kzr_validate/server", 200, true},
        {"POST", "net_data/server", 200, true},
        {"POST", "game_data/server", 200, true},
        {"GET", "kzr_validate/server", 503, false},
        {"GET", "outLogin.aspx", 503, false},
        {"GET", "", 503, false},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.path = c.path;
        // ServiceRouter::busy builds the reply from the request alone, so no server or database is
        // involved.
        const HttpReply reply = ServiceRouter::busy(request);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        const QJsonObject object = reply_object(reply.body);
        if (c.json_refusal) {
            EXPECT_EQ(object["err"], 0) << c.path;
            EXPECT_EQ(object["msg"].toString(), QString::fromUtf8("服务器繁忙，请稍后再试")) << c.path;
        } else {
            EXPECT_TRUE(object.isEmpty()) << c.path;
            EXPECT_EQ(reply.body, "service busy; try again later\n") << c.path;
        }
    }
}

// The document the client stores and parses with fixed buffers: the sample's full lists.
TEST(ServiceDocuments, NodeAndTypeListsHaveExactlyTheClientsKeysAndFitItsBuffer)
{
    // Runs against the sample configuration found under QUILLON_SOURCE_DIR and an empty database,
    // calling Actions::run directly without HTTP.
    const std::string sample =
        std::string(QUILLON_SOURCE_DIR) + "peers/validation-service/sample/service.json";
    const ConfigResult loaded = load_config(sample, QDate::currentDate());
    ASSERT_TRUE(loaded.config) << loaded.error;
    TempProgramFolder folder;
    std::string error;
    auto database = ServiceDatabase::open(folder.file("service.db"), error);
    ASSERT_TRUE(database) << error;
    const Actions actions(*loaded.config, *database);

    const Keys node_keys{"payId", "product", "id", "area", "charge", "serverip", "userbw", "paramValue2",
                         "maxOnline", "serverName", "serverType", "paramValue1"};
    for (const char* edition : {"net", "game"}) {
        // run takes the resource, the form and the caller's address, and for both editions the
        // reply's text must stay under 30720 bytes.
        const QJsonObject reply = actions.run(kListResource, Form({{"act", "GetServerList"}, {"type", edition}}), "10.0.0.1");
        const auto text = reply_text(reply);
        ASSERT_TRUE(text) << edition;
        EXPECT_LT(text->size(), 30720u) << edition;
        EXPECT_EQ(keys_of(reply), (Keys{"err", "server"}));
        EXPECT_EQ(reply["err"], 1);
        // Each node has exactly these twelve keys. The numeric keys must be whole numbers, charge
        // a boolean and paramValue1 any number, and each of the three texts must be at most 16 GBK
        // bytes.
        for (const QJsonValue& value : reply["server"].toArray()) {
            const QJsonObject node = value.toObject();
            EXPECT_EQ(keys_of(node), node_keys);
            for (const char* key : {"payId", "product", "id", "area", "paramValue2", "maxOnline"})
                EXPECT_TRUE(is_whole_number(node[key])) << key;
            EXPECT_TRUE(node["charge"].isBool());
            EXPECT_TRUE(node["paramValue1"].isDouble());
            for (const char* key : {"userbw", "serverName", "serverType"}) {
                EXPECT_TRUE(node[key].isString()) << key;
                EXPECT_LE(gbk_size(node[key]), 16u) << key;
            }
            ASSERT_TRUE(node["serverip"].isArray());
            // Each server address carries exactly ip, net and IPv6, with net and IPv6 as whole
            // numbers.
            for (const QJsonValue& address : node["serverip"].toArray()) {
                EXPECT_EQ(keys_of(address.toObject()), (Keys{"ip", "net", "IPv6"}));
                EXPECT_TRUE(address["ip"].isString());
                EXPECT_TRUE(is_whole_number(address["net"]) && is_whole_number(address["IPv6"]));
            }
        }
    }

    const QJsonObject types = actions.run(kListResource, Form(std::vector<Form::Field>{{"act", "GetServerTypeList"}}), "10.0.0.1");
    // value_or with 10240 spaces makes a reply with no text fail the size check instead of passing
    // it.
    EXPECT_LT(reply_text(types).value_or(std::string(10240, ' ')).size(), 10240u);
    EXPECT_EQ(keys_of(types), (Keys{"err", "serverType"}));
    EXPECT_FALSE(types["serverType"].toArray().isEmpty());
    for (const QJsonValue& value : types["serverType"].toArray()) {
        const QJsonObject type = value.toObject();
        EXPECT_EQ(keys_of(type), (Keys{"id", "name", "pid", "level"}));
        EXPECT_TRUE(type["id"].isString() && type["name"].isString() && type["pid"].isString());
        EXPECT_TRUE(is_whole_number(type["level"]));
    }
}

// Type 0 with isbind 1 gets message id 2, while types 1 and 200 with isbind 0 get id 1. usertype
// and isbind come back as numbers, and title, url and msg stay under 50, 50 and 200 GBK bytes.
TEST_F(ServiceActions, TitleMessageFollowsTheAccountType)
{
    const Keys keys{"err", "id", "title", "url", "usertype", "msg", "isopen", "isbind"};
    for (const auto& [type, isbind, id] : std::vector<std::tuple<const char*, const char*, int>>{
             {"0", "1", 2}, {"1", "0", 1}, {"200", "0", 1}}) {
        const QJsonObject reply = post(kListResource, {{"act", "GetTitleMsg"}, {"type", type}, {"isbind", isbind}});
        EXPECT_EQ(keys_of(reply), keys) << type;
        EXPECT_EQ(reply["err"], 1) << type;
        EXPECT_EQ(reply["id"], id) << type;
        EXPECT_EQ(reply["usertype"], std::stoi(type));
        EXPECT_EQ(reply["isbind"], std::stoi(isbind));
        EXPECT_LT(gbk_size(reply["title"]), 50u);
        EXPECT_LT(gbk_size(reply["url"]), 50u);
        EXPECT_LT(gbk_size(reply["msg"]), 200u);
    }
}

TEST_F(ServiceActions, LocalIpAndHangUpReports)
{
    // LocalIp answers with the address the fixture posts from, and CheckHangUpLink sets err by
    // whether the password matches.
    EXPECT_EQ(post(kAccountResource, {{"act", "LocalIp"}}), (QJsonObject{{"err", 1}, {"ip", "10.61.9.9"}}));

    for (const auto& [password, err] : std::vector<std::pair<std::string, int>>{{kPaidPassword, 1}, {"wrong", 0}}) {
        const QJsonObject reply = post(kAccountResource, {{"act", "CheckHangUpLink"}, {"usr", "paid"}, {"pwd", password}, {"serverip", "10.61.2.11"}, {"linktype", "3"}, {"clientversion", "2"}, {"hanguptype", "0"}});
        EXPECT_EQ(reply["err"], err);
        EXPECT_FALSE(reply["usermsg"].toString().isEmpty());  // shown whatever "err" says
    }
}

// Adds direct access to the game_routes table of the fixture's database.
class UploadGame : public ServiceTest {
protected:
    // The stored rows as "ip gameid reporter".
    std::vector<std::string> stored_rows() const
    {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // If preparing fails, the statement stays null, the loop never runs and the result is
            // empty.
            sqlite3_prepare_v2(db, "SELECT ip, gameid, reporter FROM game_routes ORDER BY id", -1, &statement, nullptr);
            while (statement && sqlite3_step(statement) == SQLITE_ROW)
                rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + " " + std::to_string(sqlite3_column_int(statement, 1)) + " " + reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }

    // The peer becomes the reporter stored with each row, and each peer has its own quota.
    QJsonObject upload(const std::string& data, std::string peer = kPeer)
    {
        return post(kGameResource, {{"act", "UploadGame"}, {"data", data}}, std::move(peer));
    }

    // A "data" array of `count` distinct rows.
    static std::string rows(size_t count)
    {
        std::string data = "[";
        for (size_t i = 0; i < count; ++i)
            data += (i ? "," : "") + std::string(R"({"ip":"10.)") + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + R"(","gameid":7})";
        return data + "]";
    }

    // Shifts the received time of every stored row by an SQLite datetime modifier such as "-61
    // minutes", so the hourly quota sees the rows as older.
    void age_stored_rows(const char* by)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database_path.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string("UPDATE game_routes SET received = datetime(received, '") + by + "')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

// An accepted upload stores each row with the reporting peer and logs the rows in order to stderr.
// An empty array is accepted and stores nothing.
TEST_F(UploadGame, StoresEveryRowWithTheReporter)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(upload(R"([{"ip":"61.152.1.2","gameid":7},{"gameid":12,"ip":"1.2.3.4"}])")["err"], 1);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("game routes of 10.61.9.9 stored: 61.152.1.2 (game 7), 1.2.3.4 (game 12)\n"), std::string::npos) << logged;
    EXPECT_EQ(upload(R"([])")["err"], 1);
    EXPECT_EQ(stored_rows(), (std::vector<std::string>{"61.152.1.2 7 10.61.9.9", "1.2.3.4 12 10.61.9.9"}));
}

TEST_F(UploadGame, MalformedDataStoresNothing)
{
    // One bad element refuses the whole upload, so the last case stores nothing of its valid first
    // row. A gameid must be a whole JSON number, not "7" or 1.5.
    for (const char* data : {"", "not json", R"({"ip":"1.2.3.4","gameid":1})", R"([{"ip":"1.2.3","gameid":1}])",
                             R"([{"ip":"1.2.3.4","gameid":"7"}])", R"([{"ip":"1.2.3.4","gameid":1.5}])",
                             R"([{"ip":"1.2.3.4"}])", R"([{"ip":"1.2.3.4","gameid":1},42])"}) {
        const QJsonObject reply = upload(data);
        EXPECT_EQ(reply["err"], 0) << data;
        EXPECT_FALSE(reply["msg"].toString().isEmpty()) << data;
    }
    EXPECT_TRUE(stored_rows().empty());
}

TEST_F(UploadGame, OneRequestCarriesAtMostItsCapOfRows)
{
    struct Case {
        size_t rows;
        int err;
        size_t stored_after;
    };
    // The cases run in turn on the same database. The first stores kMaxRoutesPerUpload rows, and
    // the two oversized uploads are refused whole, so the count stays there while each refusal
    // names the cap.
    const Case cases[] = {{kMaxRoutesPerUpload, 1, kMaxRoutesPerUpload},
                          {kMaxRoutesPerUpload + 1, 0, kMaxRoutesPerUpload},
                          {3 * kMaxRoutesPerUpload, 0, kMaxRoutesPerUpload}};
    for (const Case& c : cases) {
        const QJsonObject reply = upload(rows(c.rows));
        EXPECT_EQ(reply["err"], c.err) << c.rows;
        if (c.err == 0) {
            EXPECT_TRUE(reply["msg"].toString().contains(QString::number(kMaxRoutesPerUpload)))
                << reply["msg"].toString().toStdString();
        }
        EXPECT_EQ(stored_rows().size(), c.stored_after) << c.rows;
    }
}

TEST_F(UploadGame, OneAddressReportsAtMostItsQuotaPerHour)
{
    // Full uploads of kMaxRoutesPerUpload rows fill the hourly quota exactly only when the cap
    // divides it evenly, which the stored count below relies on.
    const size_t full_uploads = kMaxRoutesPerReporterHour / kMaxRoutesPerUpload;
    for (size_t i = 0; i < full_uploads; ++i)
        ASSERT_EQ(upload(rows(kMaxRoutesPerUpload))["err"], 1) << "upload " << i;

    // One more row is refused with a message naming the quota, and none of it is stored.
    const QJsonObject refused = upload(rows(1));
    EXPECT_EQ(refused["err"], 0);
    EXPECT_TRUE(refused["msg"].toString().contains(QString::number(kMaxRoutesPerReporterHour)))
        << refused["msg"].toString().toStdString();
    EXPECT_EQ(stored_rows().size(), kMaxRoutesPerReporterHour) << "nothing of the refused upload";
    EXPECT_EQ(upload(rows(1), "10.61.9.10")["err"], 1) << "another address has its own quota";

    age_stored_rows("-61 minutes");
    EXPECT_EQ(upload(rows(kMaxRoutesPerUpload))["err"], 1) << "rows older than an hour no longer count";
    // After aging, the quota's rows, the other peer's single row and the new full upload are all
    // stored.
    EXPECT_EQ(stored_rows().size(), kMaxRoutesPerReporterHour + 1 + kMaxRoutesPerUpload);
}

// describe_request shows pwd and pw as ***, lists unknown fields by name only, and writes a line
// break as \x0A so that a value cannot start a new log line.
TEST(RequestLog, PasswordsNeverReachTheLog)
{
    const struct {
        const char* what;
        Form form;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"Login", Form({{"act", "Login"}, {"usr", "alice"}, {"pwd", "S3cret!"}, {"ver", "version.dll"}}),
         "act=Login usr=alice pwd=*** ver=version.dll", "S3cret"},
        {"VPNLogin", Form({{"act", "VPNLogin"}, {"usr", "alice"}, {"pw", "S3cret!"}}), "pw=***", "S3cret"},
        // A client that does not encode its values splits "abc&def=ghi" into two fields.
        {"split password", Form({{"act", "Login"}, {"pwd", "abc"}, {"def", "ghi"}}), "(other fields: def)", "ghi"},
        {"unknown action", Form({{"act", "Nope"}, {"pwd", "S3cret!"}}), "other fields: pwd", "S3cret"},
        {"line break", Form({{"act", "Login"}, {"usr", "a\nforged line"}}), "usr=a\\x0Aforged line", "\n"},
    };
    for (const auto& c : cases) {
        const std::string line = describe_request(c.form);
        EXPECT_NE(line.find(c.shown), std::string::npos) << c.what << ": " << line;
        EXPECT_EQ(line.find(c.hidden), std::string::npos) << c.what << ": " << line;
    }
    // mask_query replaces the value of each password key with ***, whatever its letter case and
    // even when the key name is percent-escaped, and leaves the other pairs as they came.
    EXPECT_EQ(mask_query("userid=alice&userpws=p%40ss&type=1"), "userid=alice&userpws=***&type=1");
    EXPECT_EQ(mask_query("user%70ws=p%40ss"), "user%70ws=***");
    // Every secret the pages and actions take, in any case.
    EXPECT_EQ(mask_query("username=alice&password=p%40ss"), "username=alice&password=***");
    EXPECT_EQ(mask_query("PassWord=p%40ss&pwd=1&pw=2"), "PassWord=***&pwd=***&pw=***");
}

// Every page is UTF-8 HTML. No reply may contain "<script>" or the text secret, which the password
// in password_query holds, so every echo must be escaped and the password never shown.
TEST_F(ServiceActions, WebPagesEscapeWhatTheyEchoAndNeverShowThePassword)
{
    const std::string password_query = "userpws=secret%26%3Dpw+1&type=1";
    const std::vector<std::tuple<const char*, std::string, int, const char*>> cases{
        {"", "", 200, "免费注册"},
        {"Index.aspx", "", 200, "免费注册"},
        {"GameSpeedVideo.aspx", "", 200, "视频帮助"},
        {"redirect.php", "tid=8796&goto=lastpost", 200, "客服中心"},
        {"redirect.php", "tid=%3Cb%3E&goto=lastpost", 404, "&lt;b&gt;"},
        {"outLogin.aspx", "userid=paid&" + password_query, 200, "包月用户"},
        {"outLogin.aspx", "userid=expired&userpws=pass123&type=1", 200, "已过期"},
        {"outLogin.aspx", "userid=%E5%BC%A0%E4%B8%89&userpws=pass123&type=1", 200, "包年用户"},  // UTF-8 张三
        {"outLogin.aspx", "userid=%D5%C5%C8%FD&userpws=pass123&type=1", 200, "包年用户"},        // GBK 张三
        {"outLogin.aspx", "userid=paid&userpws=wrong&type=1", 200, "账号或密码错误"},
        {"outLogin.aspx", "userid=%3Cscript%3E&" + password_query, 200, "账号或密码错误"},
        {"outLogin.aspx", "", 200, "请输入账号和密码"},
        {"ad/51/index.html", "", 200, "最新公告"},
        {"ad/51/", "", 200, "最新公告"},
    };
    for (const auto& [path, query, status, shown] : cases) {
        // outLogin.aspx finds the account whether the user name is percent-escaped UTF-8 or GBK,
        // and an unknown redirect tid gets 404 with its echo escaped.
        const HttpReply reply = request("GET", path, "", query);
        EXPECT_EQ(reply.status, status) << path << "?" << query;
        EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
        EXPECT_NE(reply.body.find(shown), std::string::npos) << path << "?" << query;
        EXPECT_EQ(reply.body.find("<script>"), std::string::npos) << path << "?" << query;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << path << "?" << query;
    }
}

// postlogin.php takes the name and the password only from a POSTed body. An empty body gets 400
// and a GET gets 405, even when the password comes in the query.
TEST_F(ServiceActions, TheForumLoginTakesOnlyAPostedForm)
{
    const struct {
        const char* method;
        std::string body;
        int status;
        const char* shown;
    } cases[] = {
        {"POST", "username=paid&password=secret%26%3Dpw+1", 200, "欢迎回到论坛"},
        {"POST", "username=paid&password=wrong", 200, "账号或密码错误"},
        {"POST", "username=%3Cscript%3E&password=secret%26%3Dpw+1", 200, "账号或密码错误"},
        {"POST", "", 400, "请输入账号和密码"},
        {"GET", "", 405, "POST"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = request(c.method, "postlogin.php", c.body);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.body;
        EXPECT_NE(reply.body.find(c.shown), std::string::npos) << c.body;
        EXPECT_EQ(reply.body.find("<script>"), std::string::npos) << c.body;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.body;
    }
    EXPECT_EQ(request("GET", "postlogin.php", "", "username=paid&password=secret").status, 405)
        << "a password in the address is refused";
}

}  // namespace
