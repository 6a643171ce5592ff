/*
 * Turns the service's JSON configuration into a ServiceConfig, checking every member and stopping
 * at the first problem, which is reported with its place, for example "accounts[2].name: must be a
 * text". ObjectReader reads the members of one object, with optional defaults, and writes failures
 * into one error string shared by the whole parse. The read_* functions build on it for accounts,
 * server types, titles and the two node lists. parse_config reads the server types before the
 * nodes that name them, then checks that the node and server-type documents built by
 * node_document() and server_type_document() fit the client's buffers. load_config adds the file
 * reading and resolves a relative database path.
 */
#include "peers/validation-service/service_config.h"

#include "peers/validation-service/wire_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace validation {
namespace {

// Longest texts, in GBK bytes, that the client's buffers take whole.
constexpr size_t kNodeTextBytes = 16;  // node name, serverType, userbw
constexpr size_t kTypeIdBytes = 9;     // server-type id and pid
constexpr size_t kTypeNameBytes = 31;
constexpr size_t kTitleBytes = 49;  // title, url
constexpr size_t kTitleMessageBytes = 199;
constexpr size_t kEndTextBytes = 19;  // ed, endBind
constexpr size_t kAccountNameBytes = 32;

// Reads the members of one JSON object; the first problem is kept with its place.
class ObjectReader {
public:
    // The error is held by reference, so the caller's string must outlive the reader; every reader
    // in one parse writes into the same string.
    ObjectReader(const QJsonObject& object, std::string where, std::string& error)
        : m_object(object)
        , m_where(std::move(where))
        , m_error(error)
    {
    }

    bool has(const char* key) const { return m_object.contains(QLatin1String(key)); }

    // The fallback applies only when the key is absent. A null, text or boolean value still fails.
    bool integer(const char* key, int& out, std::optional<int> fallback = std::nullopt)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() && fallback) {
            out = *fallback;
            return true;
        }
        const double number = value.toDouble(std::nan(""));
        // JSON numbers arrive as doubles. 2.5 fails the trunc test, 3e9 fails the range test, and
        // so does -2147483648, whose absolute value is one more than INT_MAX.
        if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > std::numeric_limits<int>::max())
            return fail(key, "must be a whole number");
        out = static_cast<int>(number);
        return true;
    }

    // Unlike integer(), this accepts a fraction, and a missing key always takes the fallback.
    bool number(const char* key, double& out, double fallback)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined()) {
            out = fallback;
            return true;
        }
        if (!value.isDouble())
            return fail(key, "must be a number");
        out = value.toDouble();
        return true;
    }

    bool boolean(const char* key, bool& out, bool fallback)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined()) {
            out = fallback;
            return true;
        }
        if (!value.isBool())
            return fail(key, "must be true or false");
        out = value.toBool();
        return true;
    }

    // A text the client can hold in `max_bytes` GBK bytes.
    bool text(const char* key, std::string& out, size_t max_bytes, std::optional<std::string> fallback = std::nullopt)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // `out` is set before the GBK checks, so a text that fails still appears in the message. A
        // fallback must pass the same checks.
        if (value.isUndefined() && fallback) {
            out = *fallback;
        } else if (value.isString()) {
            out = value.toString().toStdString();
        } else {
            return fail(key, "must be a text");
        }
        const auto gbk = client_text(out);
        if (!gbk)
            return fail(key, "\"" + out + "\" holds a character the client cannot read in GBK");
        // Measured in GBK bytes, not characters. ASCII takes one byte and a Chinese character two,
        // so a 16-byte limit holds 16 Latin letters or 8 Chinese characters.
        if (gbk->size() > max_bytes)
            return fail(key, "\"" + out + "\" is " + std::to_string(gbk->size()) + " bytes in GBK; the client holds " + std::to_string(max_bytes));
        return true;
    }

    // There is no fallback here: a missing list fails as "must be an array".
    bool array(const char* key, QJsonArray& out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isArray())
            return fail(key, "must be an array");
        out = value.toArray();
        return true;
    }

    // Overwrites any earlier message and returns false, so callers can write `return
    // reader.fail(...)` or `check || reader.fail(...)`.
    bool fail(const char* key, const std::string& what)
    {
        m_error = m_where + "." + key + ": " + what;
        return false;
    }

    const std::string& where() const { return m_where; }

private:
    QJsonObject m_object;
    std::string m_where;
    std::string& m_error;
};

// For example, place("accounts", 2) gives "accounts[2]". Places chain into paths such as
// "servers.net[0].serverip[1]".
std::string place(const std::string& list, qsizetype index)
{
    return list + "[" + std::to_string(index) + "]";
}

bool is_dotted_ipv4(const std::string& text)
{
    in_addr address{};
    // inet_pton with AF_INET accepts only the four-part dotted decimal form, so "10.1" or a host
    // name is rejected.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Whether every item of a "userbw" list, trimmed of blanks, is an account type code
// written as the client compares it ("01" would never match type 1).
bool is_type_list(std::string_view text)
{
    // Splits on commas: "0, 2 ,200" yields "0", "2" and "200". An empty text or a trailing comma
    // produces an empty item, which from_chars rejects, so the whole list fails.
    for (;;) {
        const size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // When an item is all blanks, find_first_not_of returns npos, and min() then removes the
        // whole item.
        item.remove_prefix(std::min(item.size(), item.find_first_not_of(" \t")));
        // For an empty item npos + 1 wraps to 0, so the item stays empty.
        item = item.substr(0, item.find_last_not_of(" \t") + 1);
        int code = 0;
        const auto [end, status] = std::from_chars(item.data(), item.data() + item.size(), code);
        // Comparing with to_string(code) rejects "01", "+1" and "1x". The code must then also be a
        // known account type.
        if (status != std::errc() || end != item.data() + item.size() || std::to_string(code) != item || !account_type_name(code))
            return false;
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

bool valid_account_name(const std::string& name)
{
    // The name may not act as a path step or separator, and may not hold control characters.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

bool read_account_term(ObjectReader& reader, Account& account, QDate today)
{
    // Equal results mean both keys are present or neither is; exactly one is required.
    if (reader.has("days") == reader.has("expires"))
        return reader.fail("days", "give either \"days\" (term from today) or \"expires\" (last day, YYYY-MM-DD)");
    if (reader.has("days")) {
        int days = 0;
        if (!reader.integer("days", days))
            return false;
        if (days < 0)
            return reader.fail("days", "must not be negative");
        // With days 1, today is the last day. With days 30, the last day is 29 days after today.
        account.expires = today.addDays(days - 1);  // 0 days: the term ended yesterday
        return true;
    }
    std::string expires;
    // Ten bytes hold exactly YYYY-MM-DD, and the ISO parse then rejects an impossible month or
    // day.
    if (!reader.text("expires", expires, 10))
        return false;
    account.expires = QDate::fromString(QString::fromStdString(expires), Qt::ISODate);
    return account.expires.isValid() || reader.fail("expires", "must be a date YYYY-MM-DD");
}

bool read_account(const QJsonObject& object, const std::string& where, QDate today, Account& account,
                  std::string& error)
{
    ObjectReader reader(object, where, error);
    // The chain runs left to right and stops at the first failure, so the error names the first
    // bad member. "trial" defaults to false; the others are required.
    if (!reader.text("name", account.name, kAccountNameBytes) || !reader.text("passwordHash", account.password_hash, 512) || !reader.integer("type", account.type) || !reader.boolean("trial", account.trial, false) || !read_account_term(reader, account, today))
        return false;
    if (!valid_account_name(account.name))
        return reader.fail("name", "must not be empty, \".\", \"..\" or hold '/', '\\' or control characters");
    if (!is_password_hash(account.password_hash))
        return reader.fail("passwordHash", "is not a password hash (make one with --hash-password)");
    if (!account_type_name(account.type))
        return reader.fail("type", "unknown account type " + std::to_string(account.type));
    // Only free accounts may have a trial.
    if (account.trial && account.type != 0)
        return reader.fail("trial", "only free accounts (type 0) have a trial");
    const std::string date = account.expires.toString(Qt::ISODate).toStdString();
    // ed and endBind take their defaults from the expiry date, so they are read only after the
    // term. ed defaults to the ISO date and endBind to that date with a fixed suffix, and both
    // must fit in 19 GBK bytes.
    return reader.text("ed", account.end_text, kEndTextBytes, date) && reader.text("endBind", account.end_bind_text, kEndTextBytes, date + "到期");
}

bool read_address(const QJsonObject& object, const std::string& where, NodeAddress& address, std::string& error)
{
    ObjectReader reader(object, where, error);
    if (!reader.text("ip", address.ip, 15) || !reader.integer("net", address.net) || !reader.integer("IPv6", address.ipv6, 0))
        return false;
    if (!is_dotted_ipv4(address.ip))
        return reader.fail("ip", "\"" + address.ip + "\" is not a dotted IPv4 address");
    if (address.net < 1 || address.net > 3)
        return reader.fail("net", "must be 1 (网通), 2 (电信) or 3 (either)");
    return true;
}

bool read_node_figures(ObjectReader& reader, Node& node)
{
    // Order matters: "charge" defaults to true unless payId is 1, so payId must be read first.
    // area, product and paramValue2 default to 0 and paramValue1 to 1.0; every other member is
    // required.
    if (!reader.integer("id", node.id) || !reader.text("serverName", node.name, kNodeTextBytes) || !reader.integer("area", node.area, 0) || !reader.integer("payId", node.pay) || !reader.integer("product", node.product, 0) || !reader.boolean("charge", node.charge, node.pay != 1) || !reader.text("userbw", node.user_types, kNodeTextBytes) || !reader.integer("maxOnline", node.max_online) || !reader.number("paramValue1", node.param1, 1.0) || !reader.integer("paramValue2", node.param2, 0) || !reader.text("serverType", node.server_type, kNodeTextBytes))
        return false;
    if (node.id < 0)
        return reader.fail("id", "must not be negative");
    if (node.pay < 1 || node.pay > 3)
        return reader.fail("payId", "must be 1 (免费), 2 (付费) or 3 (VIP)");
    if (!is_type_list(node.user_types))
        return reader.fail("userbw", "must list account type codes, e.g. \"0,1,2,200\"");
    if (node.max_online < 0)
        return reader.fail("maxOnline", "must not be negative");
    return true;
}

bool read_node(const QJsonObject& object, const std::string& where, const std::set<std::string>& type_ids, Node& node,
               std::string& error)
{
    ObjectReader reader(object, where, error);
    QJsonArray addresses;
    if (!read_node_figures(reader, node) || !reader.array("serverip", addresses))
        return false;
    // type_ids comes from serverTypes, which parse_config reads before any node.
    if (!type_ids.count(node.server_type))
        return reader.fail("serverType", "\"" + node.server_type + "\" is not an id of \"serverTypes\"");
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        NodeAddress address;
        // An item that is not an object becomes an empty object, which then fails at its "ip"
        // member.
        if (!read_address(addresses[i].toObject(), place(where + ".serverip", i), address, error))
            return false;
        node.addresses.push_back(std::move(address));
    }
    return true;
}

bool read_nodes(const QJsonArray& array, const std::string& where, const std::set<std::string>& type_ids,
                std::vector<Node>& nodes, std::string& error)
{
    // Each call has fresh sets, so the net and game lists are checked separately, and one node may
    // appear in both with the same id and name.
    std::set<int> ids;
    std::set<std::string> names;
    for (qsizetype i = 0; i < array.size(); ++i) {
        Node node;
        if (!read_node(array[i].toObject(), place(where, i), type_ids, node, error))
            return false;
        // The client keys its probes by id and finds the chosen node by name.
        if (!ids.insert(node.id).second || !names.insert(node.name).second) {
            error = place(where, i) + ": id " + std::to_string(node.id) + " or name \"" + node.name + "\" is already used in this list";
            return false;
        }
        nodes.push_back(std::move(node));
    }
    return true;
}

// A level-1 type has no parent; a deeper one's id is its parent's id, "|" and a part of its own.
bool check_type_place(ObjectReader& reader, const ServerType& type, const std::vector<ServerType>& earlier)
{
    // Example: "a" is level 1 with an empty pid; "a|b" is level 2 with pid "a"; "a|b|c" is level 3
    // with pid "a|b". rfind takes the last '|', so only the final part is split off.
    const size_t bar = type.id.rfind('|');
    if (type.level == 1)
        return (type.pid.empty() && bar == std::string::npos) || reader.fail("pid", "a level-1 type has an empty pid and no '|' in its id");
    // Only earlier entries are searched, so a parent must be listed before its children.
    const auto parent = std::find_if(earlier.begin(), earlier.end(), [&](const ServerType& t) { return t.id == type.pid; });
    if (parent == earlier.end() || parent->level != type.level - 1)
        return reader.fail("pid", "\"" + type.pid + "\" is not an earlier type of level " + std::to_string(type.level - 1));
    // This also rejects an id that ends in '|', because its own part would be empty.
    if (bar == std::string::npos || type.id.substr(0, bar) != type.pid || bar + 1 == type.id.size())
        return reader.fail("id", "\"" + type.id + "\" must be the pid, '|' and a part of its own");
    return true;
}

bool read_server_types(const QJsonArray& array, std::vector<ServerType>& types, std::string& error)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        ObjectReader reader(array[i].toObject(), place("serverTypes", i), error);
        ServerType type;
        // pid defaults to empty, which is what a level-1 type needs.
        if (!reader.text("id", type.id, kTypeIdBytes) || !reader.text("name", type.name, kTypeNameBytes) || !reader.text("pid", type.pid, kTypeIdBytes, "") || !reader.integer("level", type.level))
            return false;
        if (type.id.empty())
            return reader.fail("id", "must not be empty");
        if (type.level < 1 || type.level > 3)
            return reader.fail("level", "must be 1, 2 or 3");
        // Ids must be unique across all levels, not only among types with the same parent.
        if (std::any_of(types.begin(), types.end(), [&](const ServerType& t) { return t.id == type.id; }))
            return reader.fail("id", "\"" + type.id + "\" is already used");
        if (!check_type_place(reader, type, types))
            return false;
        types.push_back(std::move(type));
    }
    return true;
}

bool read_titles(const QJsonArray& array, std::vector<TitleMessage>& titles, std::string& error)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        ObjectReader reader(array[i].toObject(), place("titleMessages", i), error);
        TitleMessage title;
        // usertype is read only when present; otherwise title.user_type is left as the
        // TitleMessage was built.
        if (reader.has("usertype")) {
            int type = 0;
            if (!reader.integer("usertype", type))
                return false;
            title.user_type = type;
        }
        // isopen defaults to 1; id, title, url and msg are required.
        if (!reader.integer("id", title.id) || !reader.text("title", title.title, kTitleBytes) || !reader.text("url", title.url, kTitleBytes) || !reader.text("msg", title.msg, kTitleMessageBytes) || !reader.integer("isopen", title.isopen, 1))
            return false;
        titles.push_back(std::move(title));
    }
    return true;
}

bool check_document_size(const QJsonObject& document, size_t buffer, const std::string& what, std::string& error)
{
    const auto text = reply_text(document);
    // The size must be strictly below the buffer. A document that reply_text cannot turn into text
    // also fails, and is reported as 0 bytes.
    if (text && text->size() < buffer)
        return true;
    error = what + ": the document is " + std::to_string(text ? text->size() : 0) + " bytes; the client reads fewer than " + std::to_string(buffer);
    return false;
}

bool read_editions(const QJsonValue& servers, ServiceConfig& config, std::string& error)
{
    // Built from config.server_types, so read_server_types must already have run.
    std::set<std::string> type_ids;
    for (const ServerType& type : config.server_types)
        type_ids.insert(type.id);
    // A missing "servers" becomes an empty object, so the failure reads "servers.net: must be an
    // array".
    ObjectReader lists(servers.toObject(), "servers", error);
    QJsonArray net;
    QJsonArray game;
    // The sizes are checked only after both lists parse in full, so a size failure always concerns
    // a complete list.
    return lists.array("net", net) && lists.array("game", game) && read_nodes(net, "servers.net", type_ids, config.net_nodes, error) && read_nodes(game, "servers.game", type_ids, config.game_nodes, error) && check_document_size(node_document(config.net_nodes), kNodeDocumentBuffer, "servers.net", error) && check_document_size(node_document(config.game_nodes), kNodeDocumentBuffer, "servers.game", error) && check_document_size(server_type_document(config.server_types), kServerTypeDocumentBuffer, "serverTypes", error);
}

bool read_accounts(const QJsonArray& array, QDate today, std::vector<Account>& accounts, std::string& error)
{
    std::set<std::string> names;
    for (qsizetype i = 0; i < array.size(); ++i) {
        Account account;
        if (!read_account(array[i].toObject(), place("accounts", i), today, account, error))
            return false;
        // Account names must be unique across the whole list.
        if (!names.insert(account.name).second) {
            error = place("accounts", i) + ": the name \"" + account.name + "\" is already used";
            return false;
        }
        accounts.push_back(std::move(account));
    }
    return true;
}

}  // namespace

ConfigResult parse_config(const QByteArray& json, QDate today)
{
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse_error);
    if (!document.isObject()) {
        // Valid JSON whose top level is not an object leaves NoError, so a specific reason is
        // given instead.
        const std::string reason = parse_error.error == QJsonParseError::NoError ? "the top level must be an object"
                                                                                 : parse_error.errorString().toStdString();
        return {std::nullopt, "at byte " + std::to_string(parse_error.offset) + ": " + reason};
    }
    const QJsonObject root = document.object();
    std::string error;
    ObjectReader reader(root, "config", error);
    ServiceConfig config;
    QJsonArray accounts;
    QJsonArray types;
    QJsonArray titles;
    // The && chain fixes the order and stops at the first failure, so `error` holds exactly one
    // message. read_editions comes after read_server_types because it checks node types against
    // them. "database" defaults to empty, which leaves the choice to the command line or its
    // default.
    const bool ok = reader.text("siteName", config.site_name, 64, "Quillon 加速器") && reader.text("database", config.database, 4096, "") && reader.array("accounts", accounts) && reader.array("serverTypes", types) && reader.array("titleMessages", titles) && read_accounts(accounts, today, config.accounts, error) && read_server_types(types, config.server_types, error) && read_titles(titles, config.titles, error) && read_editions(root.value(QLatin1String("servers")), config, error);
    if (!ok)
        return {std::nullopt, error};
    return {std::move(config), {}};
}

ConfigResult load_config(const std::string& path, QDate today)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, path + ": " + file.errorString().toStdString()};
    ConfigResult result = parse_config(file.readAll(), today);
    if (!result.config) {
        // The path is put in front, so messages read "FILE: accounts[0].type: ...".
        result.error = path + ": " + result.error;
        return result;
    }
    std::string& database = result.config->database;
    // A relative database path is resolved against the configuration file's directory, not the
    // working directory: "conf/service.json" with "data.db" gives "conf/data.db". Absolute and
    // empty paths stay as given.
    if (!database.empty() && QFileInfo(QString::fromStdString(database)).isRelative())
        database = QFileInfo(QString::fromStdString(path)).dir().filePath(QString::fromStdString(database)).toStdString();
    return result;
}

// Builds the node-list document whose size read_editions checks against kNodeDocumentBuffer. The
// keys are the configuration's own member names, and each node keeps its addresses in order.
QJsonObject node_document(const std::vector<Node>& nodes)
{
    QJsonArray list;
    for (const Node& node : nodes) {
        QJsonArray addresses;
        for (const NodeAddress& address : node.addresses)
            addresses.append(QJsonObject{{"ip", QString::fromStdString(address.ip)},
                                         {"net", address.net},
                                         {"IPv6", address.ipv6}});
        list.append(QJsonObject{{"payId", node.pay},
                                {"product", node.product},
                                {"id", node.id},
                                {"area", node.area},
                                {"charge", node.charge},
                                {"serverip", addresses},
                                {"userbw", QString::fromStdString(node.user_types)},
                                {"paramValue2", node.param2},
                                {"maxOnline", node.max_online},
                                {"serverName", QString::fromStdString(node.name)},
                                {"serverType", QString::fromStdString(node.server_type)},
                                {"paramValue1", node.param1}});
    }
    // "err" is always 1 in this document.
    return QJsonObject{{"err", 1}, {"server", list}};
}

// Builds the server-type document in the same shape, sized against kServerTypeDocumentBuffer by
// read_editions.
QJsonObject server_type_document(const std::vector<ServerType>& types)
{
    QJsonArray list;
    for (const ServerType& type : types)
        list.append(QJsonObject{{"id", QString::fromStdString(type.id)},
                                {"name", QString::fromStdString(type.name)},
                                {"pid", QString::fromStdString(type.pid)},
                                {"level", type.level}});
    return QJsonObject{{"err", 1}, {"serverType", list}};
}

}  // namespace validation
