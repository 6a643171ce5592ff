/*
 * Handles the validation service's client requests, choosing the action by the form's "act" field.
 * run looks the action up in a fixed table, checks that the request came to that entry's resource
 * and carries every listed field, and then calls the matching member with a Call holding the form
 * and the peer address. Login actions authenticate against the database and derive the account's
 * standing. List actions return JSON documents built once in the constructor from the
 * configuration. UploadGame checks a JSON array of routes and stores it within an hourly quota per
 * reporter. Replies carry "err" 1 on success and "err" 0 with a "msg" text on refusal.
 */
#include "peers/validation-service/actions.h"

#include "peers/validation-service/service_log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace validation {
namespace {

// Each value has its own case in run's switch, which calls the member of the same purpose.
enum class ActionId { local_ip,
                      login,
                      vpn_login,
                      check_hang_up_link,
                      title_message,
                      server_list,
                      server_types,
                      upload_game };

struct ActionEntry {
    std::string_view name;
    std::string_view resource;
    std::vector<std::string_view> fields;  // every one must be present (it may be empty)
    ActionId id;
};

// The table is built once, on the first call, as a function-local static; action names match
// exactly and are case-sensitive.
const std::vector<ActionEntry>& action_table()
{
    static const std::vector<ActionEntry> entries{
        {"LocalIp", kAccountResource, {}, ActionId::local_ip},
        {"Login", kAccountResource, {"usr", "pwd", "ver", "diskBind", "lanIp"}, ActionId::login},
        {"VPNLogin", kAccountResource, {"usr", "pw", "vpnServerIp", "vpnType", "clientVersion", "clientType", "disksn", "game", "lanIp"}, ActionId::vpn_login},
        {"CheckHangUpLink", kAccountResource, {"usr", "pwd", "serverip", "linktype", "clientversion", "hanguptype"}, ActionId::check_hang_up_link},
        {"GetTitleMsg", kListResource, {"type", "isbind"}, ActionId::title_message},
        {"GetServerList", kListResource, {"type"}, ActionId::server_list},
        {"GetServerTypeList", kListResource, {}, ActionId::server_types},
        {"UploadGame", kGameResource, {"data"}, ActionId::upload_game},
    };
    return entries;
}

const ActionEntry* find_action(std::string_view action)
{
    const auto& entries = action_table();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const ActionEntry& entry) { return entry.name == action; });
    // The pointer refers into the static table, so it stays valid for the life of the program.
    return found == entries.end() ? nullptr : &*found;
}

// Texts the client shows; the VPN-login ones fit its 50-byte message buffer.
constexpr std::string_view kWrongAccount = "账号或密码错误！";
constexpr std::string_view kUnavailable = "服务暂时不可用，请稍后再试";
constexpr std::string_view kPaidExpired = "您的账号已经过期，请及时充值。";
constexpr std::string_view kTrialOver = "免费用户试用到期，请充值！";
constexpr std::string_view kNoSuchNode = "服务器节点不存在，请重新选择服务器！";
constexpr std::string_view kTypeNotAdmitted = "您的账号类型不能进入该节点，请重新选择服务器！";
constexpr std::string_view kLinkLost = "加速链接已断开，请检查网络后重新连接。";

// "what：value" when the client's value is short printable ASCII, else just "what";
// nothing a client sends can make a refusal unsendable or misleading.
std::string naming(std::string_view what, std::string_view value)
{
    // "abc" gives "what：abc", while a value that is empty, longer than 24 bytes, or holds a space,
    // control byte or any byte above 0x7E gives only "what". The byte test holds whether char is
    // signed or not.
    const bool plain = !value.empty() && value.size() <= 24 && std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    return plain ? std::string(what) + "：" + std::string(value) : std::string(what);
}

std::optional<int> parse_int(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12" gives 12, but "", " 12", "12a" and values outside
    // int's range give nullopt; a leading '-' is accepted.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

bool is_dotted_ipv4(const QString& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.toStdString().c_str(), &address) == 1;
}

QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A JSON number that is a whole 32-bit value.
std::optional<int> whole_number(const QJsonValue& value)
{
    // Non-numbers read as NaN and fail the checks. So 7 passes, while 7.5, -1 and the string "7"
    // are refused.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number || number < 0 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// Why no node at `address` takes accounts of `type`; nullopt when one does.
std::optional<std::string_view> node_refusal(const std::vector<Node>& nodes, const std::string& address, int type)
{
    // A match counts only when one node both lists the address and admits the type. known
    // separates an address no node lists from one whose nodes all refuse the type. For example, if
    // the address is on two nodes and the second admits the type, the result is nullopt.
    bool known = false;
    for (const Node& node : nodes) {
        const bool here = std::any_of(node.addresses.begin(), node.addresses.end(),
                                      [&](const NodeAddress& a) { return a.ip == address; });
        if (here && admits_type(node.user_types, type))
            return std::nullopt;
        known = known || here;
    }
    return known ? kTypeNotAdmitted : kNoSuchNode;
}

// "a.b.c.d (game n), ..." for the log; the addresses were checked as dotted
// IPv4, so nothing a client sends can forge a line.
std::string described_routes(const std::vector<GameRoute>& routes)
{
    // The first route gets no separator; each later one is preceded by ", ".
    std::string text;
    for (const GameRoute& route : routes)
        text += (text.empty() ? "" : ", ") + route.ip + " (game " + std::to_string(route.gameid) + ")";
    return text;
}

// The rows of an UploadGame "data" array; `error` says which row is wrong.
std::optional<std::vector<GameRoute>> parse_game_routes(const std::string& data, std::string& error)
{
    // Text that is not valid JSON gives a null document, which is not an array, so it gets the
    // same error as valid JSON of another shape.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(data));
    if (!document.isArray()) {
        error = "data不是JSON数组";
        return std::nullopt;
    }
    std::vector<GameRoute> routes;
    const QJsonArray rows = document.array();
    // The row count is checked before any row is parsed, so an oversized upload is refused whole.
    if (static_cast<size_t>(rows.size()) > kMaxRoutesPerUpload) {
        error = "data记录过多：一次最多" + std::to_string(kMaxRoutesPerUpload) + "条";
        return std::nullopt;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        const QJsonValue ip = row.value(QLatin1String("ip"));
        const auto gameid = whole_number(row.value(QLatin1String("gameid")));
        // Rows are numbered from 1 in the error. A single bad row rejects the whole upload, and
        // nothing is stored.
        if (!rows[i].isObject() || !ip.isString() || !is_dotted_ipv4(ip.toString()) || !gameid) {
            error = "data第" + std::to_string(i + 1) + "条记录格式错误";
            return std::nullopt;
        }
        routes.push_back({ip.toString().toStdString(), *gameid});
    }
    return routes;
}

// The reply to credentials that did not authenticate; nullopt when they did.
std::optional<QJsonObject> authentication_refusal(const Authentication& auth)
{
    // Any status other than these two gives nullopt and so counts as authenticated.
    if (auth.status == Authentication::Status::unavailable)
        return refusal(kUnavailable);
    if (auth.status == Authentication::Status::refused)
        return refusal(kWrongAccount);
    return std::nullopt;
}

}  // namespace

// Holds references to run's form and peer and lives only for the dispatch, so the references never
// outlive the request.
struct Actions::Call {
    const Form& form;
    const std::string& peer;

    // Only fields the action's entry lists are read, and those are present.
    const std::string& field(std::string_view key) const { return *form.find(key); }
};

bool is_action_resource(std::string_view path)
{
    return path == kAccountResource || path == kListResource || path == kGameResource;
}

// "err" 0 is what marks a refusal for the client.
QJsonObject refusal(std::string_view msg)
{
    return QJsonObject{{"err", 0}, {"msg", qt(msg)}};
}

Actions::Actions(const ServiceConfig& config, ServiceDatabase& database)
    : m_config(config)
    , m_database(database)
    , m_net_document(node_document(config.net_nodes))
    , m_game_document(node_document(config.game_nodes))
    , m_type_document(server_type_document(config.server_types))
{
}

// Checks run in a fixed order: act present, act known, right resource, required fields present.
// Only then is the handler called, so no handler meets a missing field.
QJsonObject Actions::run(std::string_view resource, const Form& form, const std::string& peer) const
{
    const std::string* action = form.find("act");
    if (!action || action->empty())
        return refusal("请求缺少操作名(act)");
    const ActionEntry* entry = find_action(*action);
    if (!entry)
        return refusal(naming("未知的操作", *action));
    // *action equals a table name here, so only known text from the client enters this reply.
    if (entry->resource != resource)
        return refusal("请求的资源错误：" + *action + " 应发往 " + std::string(entry->resource));
    for (const std::string_view key : entry->fields)
        if (!form.find(key))
            return refusal("请求缺少字段：" + std::string(key));
    const Call call{form, peer};
    switch (entry->id) {
    case ActionId::local_ip: return local_ip(call);
    case ActionId::login: return login(call);
    case ActionId::vpn_login: return vpn_login(call);
    case ActionId::check_hang_up_link: return check_hang_up_link(call);
    case ActionId::title_message: return title_message(call);
    case ActionId::server_list: return server_list(call);
    case ActionId::server_types: return server_types(call);
    case ActionId::upload_game: return upload_game(call);
    }
    // Reached only if the switch does not cover an ActionId value.
    return refusal("未知的操作");
}

QJsonObject Actions::local_ip(const Call& call) const
{
    return QJsonObject{{"err", 1}, {"ip", qt(call.peer)}};
}

QJsonObject Actions::login(const Call& call) const
{
    const Authentication auth = m_database.authenticate(call.field("usr"), call.field("pwd"));
    if (const auto refused = authentication_refusal(auth))
        return *refused;
    const Account& account = auth.account;
    // QDate::currentDate gives the local date, so the term ends by the server's clock.
    const Standing standing = standing_on(account, QDate::currentDate());
    return QJsonObject{{"err", 1},
                       {"msg", qt("登录成功")},
                       {"haveTime", standing.days_left},
                       {"expired", standing.expired ? 1 : 0},
                       {"usepay", account.type},
                       {"ut", qt(account_type_name(account.type).value_or(""))},
                       {"bindUnvalide", standing.trial_running ? 1 : 0},
                       {"ed", qt(account.end_text)},
                       {"endBind", qt(account.end_bind_text)}};
}

QJsonObject Actions::vpn_login(const Call& call) const
{
    const Authentication auth = m_database.authenticate(call.field("usr"), call.field("pw"));
    if (const auto refused = authentication_refusal(auth))
        return *refused;
    const Account& account = auth.account;
    const Standing standing = standing_on(account, QDate::currentDate());
    // The checks run in order: paid expiry, then trial, then client type, then node. A type-0
    // account without the trial flag gets the trial-over refusal even when its term has not ended.
    if (account.type != 0 && standing.expired)
        return refusal(kPaidExpired);
    if (account.type == 0 && !standing.trial_running)
        return refusal(kTrialOver);
    // Client type 1 is the network edition, 2 the game edition.
    const std::string& client_type = call.field("clientType");
    if (client_type != "1" && client_type != "2")
        return refusal(naming("未知的客户端类型", client_type));
    const Edition edition = client_type == "1" ? Edition::net : Edition::game;
    // Checks only the nodes of the chosen edition, so an address listed only under the other
    // edition counts as unknown.
    if (const auto refused = node_refusal(m_config.nodes(edition), call.field("vpnServerIp"), account.type))
        return refusal(*refused);
    return QJsonObject{{"err", 1}, {"msg", qt("验证通过")}};
}

QJsonObject Actions::check_hang_up_link(const Call& call) const
{
    const Authentication auth = m_database.authenticate(call.field("usr"), call.field("pwd"));
    // Refused and unavailable credentials both give "err" 0 and the wrong-account text. Every
    // reply carries the link-lost text in "usermsg".
    const bool accepted = auth.status == Authentication::Status::accepted;
    return QJsonObject{{"err", accepted ? 1 : 0},
                       {"msg", qt(accepted ? "已收到断线报告" : kWrongAccount)},
                       {"usermsg", qt(kLinkLost)}};
}

QJsonObject Actions::title_message(const Call& call) const
{
    // Both must parse as whole integers before any title is looked up.
    const auto type = parse_int(call.field("type"));
    const auto isbind = parse_int(call.field("isbind"));
    if (!type || !isbind)
        return refusal("参数格式错误：type和isbind须为整数");
    const auto& titles = m_config.titles;
    // The title whose user type equals the requested one wins. Otherwise the first title with no
    // user type set serves as the default.
    auto title = std::find_if(titles.begin(), titles.end(), [&](const TitleMessage& t) { return t.user_type == type; });
    if (title == titles.end())
        title = std::find_if(titles.begin(), titles.end(), [](const TitleMessage& t) { return !t.user_type; });
    if (title == titles.end())
        return refusal("暂无消息");
    // type and isbind are echoed from the request rather than taken from the title.
    return QJsonObject{{"err", 1},
                       {"id", title->id},
                       {"title", qt(title->title)},
                       {"url", qt(title->url)},
                       {"usertype", *type},
                       {"msg", qt(title->msg)},
                       {"isopen", title->isopen},
                       {"isbind", *isbind}};
}

QJsonObject Actions::server_list(const Call& call) const
{
    // Only exactly "net" or "game" selects a list, and the prebuilt document is returned
    // unchanged.
    const std::string& edition = call.field("type");
    if (edition == "net")
        return m_net_document;
    if (edition == "game")
        return m_game_document;
    return refusal(naming("未知的列表类型（应为net或game）", edition));
}

QJsonObject Actions::server_types(const Call&) const
{
    return m_type_document;
}

QJsonObject Actions::upload_game(const Call& call) const
{
    std::string error;
    const auto routes = parse_game_routes(call.field("data"), error);
    if (!routes)
        return refusal(error);
    // Only a stored result falls through to the success reply. An over-quota or failed store is
    // logged and returns its own refusal.
    switch (m_database.store_game_routes(*routes, call.peer, kMaxRoutesPerReporterHour, error)) {
    case ServiceDatabase::StoreResult::stored:
        log_line("game routes of " + call.peer + " stored: " + described_routes(*routes));
        break;
    case ServiceDatabase::StoreResult::over_quota:
        log_line("game routes of " + call.peer + " refused: more than " + std::to_string(kMaxRoutesPerReporterHour) + " rows within an hour");
        return refusal("上报过于频繁：每小时最多" + std::to_string(kMaxRoutesPerReporterHour) + "条，请稍后再试");
    case ServiceDatabase::StoreResult::failed:
        log_line("game routes of " + call.peer + " not stored: " + error);
        return refusal(kUnavailable);
    }
    return QJsonObject{{"err", 1}, {"msg", qt("已保存" + std::to_string(routes->size()) + "条记录")}};
}

// Builds a log line from act and the fields the action expects. Secret fields are shown as "***"
// and other values go through printable with a limit. Keys the action does not expect are listed
// by name only, so their values never reach the log.
std::string describe_request(const Form& form)
{
    const std::string* action = form.find("act");
    const ActionEntry* entry = action ? find_action(*action) : nullptr;
    std::string known = "act=" + printable(action ? *action : "", 32);
    std::string others;
    for (const auto& [key, value] : form.fields()) {
        if (key == "act")
            continue;
        const bool expected = entry && std::find(entry->fields.begin(), entry->fields.end(), key) != entry->fields.end();
        if (!expected) {
            others.append(others.empty() ? "" : ",").append(printable(key, 32));
        } else {
            // The key is appended as it stands because it equals one of the table's field names.
            known.append(" ").append(key).append("=");
            known.append(is_secret_field(key) ? std::string("***") : printable(value, 120));
        }
    }
    return others.empty() ? known : known + " (other fields: " + others + ")";
}

}  // namespace validation
