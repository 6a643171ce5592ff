/*
 * Fetches the node lists and the server-type catalogue from the login server into cache files,
 * parses a cache file into node records with their addresses, and turns each address into a probe
 * entry on the netcom, telecom or other-line list of the shared ServerList. The portal library's
 * file parser calls on_address for each address and on_node for each node. The two hand addresses
 * over through a thread-local vector that parse_nodes sets only for the length of one parse.
 * switchServerMsg frees the old lists, loads the edition's file and rebuilds the speed list; each
 * change to the lists takes the list lock, and none of these functions takes it while already
 * holding it. Small helpers turn codes into display texts and pick a node's address for a line.
 */
#include "servers/server_list.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/library_units.h"
#include "libs/kzr_portal/kzr_portal.h"
#include "platform/gbk.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "service/login_requests.h"

#include <cstring>
#include <optional>

namespace {

// Resource name on the login server, shared by the list fetches and the title request.
constexpr const char* kDataResource = "net_data/server";
constexpr size_t kUserbwLimit = 64;
constexpr size_t kServerTypeLimit = 32;

// The text of a field as the service sent it (GBK), cut to `limit` bytes. A
// text that is not GBK becomes empty, and the log says which field it was.
std::string utf8_of(const void* gbk, const char* field, size_t limit = std::string::npos)
{
    // The field must be NUL-terminated; the cut to `limit` is made on GBK bytes, before
    // conversion, so the UTF-8 result can be longer than `limit`.
    std::string text(static_cast<const char*>(gbk));
    if (text.size() > limit)
        text.resize(limit);
    // With the default limit of npos the whole text is converted.
    std::optional<std::string> converted = platform::gbk_to_utf8(text);
    if (!converted) {
        log("quillon.server", std::string("not a GBK text, left empty: ") + field + " (" + std::to_string(text.size()) + " bytes)");
        return std::string();
    }
    return std::move(*converted);
}

int32_t int_of(const void* value)
{
    // The parser hands integer fields as a pointer to a 32-bit value, not as the value itself.
    return *static_cast<const int32_t*>(value);
}

// The addresses of the node being parsed: the address handler collects them
// here, and the node handler takes them. Parsing is synchronous, one file at a
// time on one thread.
thread_local std::vector<Tserver_ip>* t_addresses = nullptr;

// Per-address callback. It returns 0 (refused) outside parse_nodes, when t_addresses is unset, or
// when there is no slot.
int32_t on_address(int32_t count, const char* const* names, void* const* values, void* slot)
{
    if (!t_addresses || !slot)
        return 0;
    // Fields the record lacks keep their defaults: empty ip, net and IPv6 zero.
    Tserver_ip address;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], "ip") == 0)
            address.ip = static_cast<const char*>(values[i]);
        else if (std::strcmp(names[i], "net") == 0)
            address.net = int_of(values[i]);
        else if (std::strcmp(names[i], "IPv6") == 0)
            address.IPv6 = int_of(values[i]);
    }
    // The running count is written back into `slot`. The parser later passes it to on_node as the
    // "serverIp" value, so a non-zero value means this node has addresses.
    t_addresses->push_back(address);
    *static_cast<int32_t*>(slot) = static_cast<int32_t>(t_addresses->size());
    return 1;
}

// Names that match none of the keys are ignored, so a node keeps defaults for fields the file
// omits.
void fill_node(Tserver_v1& node, const char* name, const void* value)
{
    const std::string key = name;
    if (key == "payId")
        node.pay = static_cast<uint32_t>(int_of(value));
    else if (key == "product")
        node.product = static_cast<uint32_t>(int_of(value));
    else if (key == "serverId")
        node.serverid = static_cast<uint32_t>(int_of(value));
    else if (key == "area")
        node.areaid = static_cast<uint32_t>(int_of(value));
    else if (key == "charge")
        node.charge = int_of(value) != 0;
    else if (key == "userbw")
        node.userbw = utf8_of(value, "userbw", kUserbwLimit);
    else if (key == "paramValue2")
        node.paramvalue2 = int_of(value);
    else if (key == "maxOnline")
        node.maxonline = static_cast<uint32_t>(int_of(value));
    else if (key == "serverName")
        node.servername = utf8_of(value, "serverName");
    else if (key == "serverType")
        node.serverType = utf8_of(value, "serverType", kServerTypeLimit);
    else if (key == "paramValue1")
        node.paramvalue1 = *static_cast<const float*>(value);
}

// Per-node callback; `context` is the node vector that parse_nodes passed to the parser.
int32_t on_node(int32_t count, const char* const* names, void* const* values, void* context)
{
    auto* nodes = static_cast<std::vector<std::unique_ptr<Tserver_v1>>*>(context);
    if (!nodes || !t_addresses)
        return 0;
    auto node = std::make_unique<Tserver_v1>();
    for (int32_t i = 0; i < count; ++i) {
        // "serverIp" carries the number of addresses collected for this node.
        if (std::strcmp(names[i], "serverIp") == 0) {
            // The count arrives cast into the pointer itself, so it is compared as an integer and
            // never dereferenced.
            if (reinterpret_cast<intptr_t>(values[i]) != 0)
                node->ipconfig = *t_addresses;
            continue;
        }
        fill_node(*node, names[i], values[i]);
    }
    // Cleared whether or not they were copied, so the next node starts with only its own
    // addresses.
    t_addresses->clear();
    // Nodes are kept behind unique_ptr so their addresses stay fixed; probe entries later point at
    // them and at their stat.
    nodes->push_back(std::move(node));
    return 1;
}

// Per-type callback for the server-type file; it works like on_node but has no addresses.
int32_t on_type(int32_t count, const char* const* names, void* const* values, void* context)
{
    auto* types = static_cast<std::vector<Tserver_type>*>(context);
    if (!types)
        return 0;
    Tserver_type type;
    for (int32_t i = 0; i < count; ++i) {
        const std::string key = names[i];
        if (key == "id")
            type.id = utf8_of(values[i], "id");
        else if (key == "name")
            type.name = utf8_of(values[i], "name");
        else if (key == "pid")
            type.pid = utf8_of(values[i], "pid");
        else if (key == "level")
            type.level = int_of(values[i]);
    }
    // Types are kept in file order; build_type_tree depends on that order.
    types->push_back(type);
    return 1;
}

// The export writes the service's reply to the cache file. Only a return of 0 counts as success,
// and a missing export gives false.
bool fetch_to_file(const std::string& body, const std::string& file)
{
    auto* store = BOUND_EXPORT(kzr_portal_library(), http_access_protocol2);
    // The length passed includes the terminating NUL of the body.
    return store
        && store(g_context->loginServer.c_str(), kDataResource, kServicePort, kProtocolTag, body.c_str(),
                 static_cast<int32_t>(body.size() + 1), server_cache_path(file).c_str())
        == 0;
}

bool fetch_node_list(const char* edition)
{
    // For example, edition "net" posts act=GetServerList&type=net and saves the reply as
    // servernet.ini.
    return fetch_to_file(std::string("act=GetServerList&type=") + edition, std::string("server") + edition + ".ini");
}

bool parse_nodes(const std::string& file, std::vector<std::unique_ptr<Tserver_v1>>& nodes)
{
    auto* parse = BOUND_EXPORT(kzr_portal_library(), get_data_from_file);
    if (!parse)
        return false;
    std::vector<Tserver_ip> addresses;
    // Points the callbacks at this local vector, and reset below before the vector goes out of
    // scope, so no callback outside this parse can reach it.
    t_addresses = &addresses;
    int32_t err = 0;
    // `err` is filled by the library but not read; success is a return of 0.
    const bool parsed = parse(server_cache_path(file).c_str(), on_node, on_address, &nodes, &err) == 0;
    t_addresses = nullptr;
    return parsed;
}

bool parse_types(std::vector<Tserver_type>& types)
{
    auto* parse = BOUND_EXPORT(kzr_portal_library(), get_servertype_from_file);
    int32_t err = 0;
    // A missing export short-circuits to false before the parse is called.
    return parse && parse(server_cache_path("serverType.ini").c_str(), &types, on_type, &err) == 0;
}

// One probe entry per address, in the list of the address's line.
void sort_into_lines(ServerList& list, std::vector<std::unique_ptr<Tserver_v1>> nodes)
{
    // The lock covers the handover of the nodes as well as the building of every line list.
    std::lock_guard guard(list.lock);
    list.nodes = std::move(nodes);
    for (const auto& node : list.nodes) {
        for (const Tserver_ip& address : node->ipconfig) {
            auto entry = std::make_unique<TSpeeding>();
            entry->host = address.ip;
            // Each probe entry targets port 53 of the address, whatever the node's own settings.
            entry->port = 53;
            entry->stat = &node->stat;
            entry->serv = node.get();
            // Only net 1 and net 2 get their own lists. Net 3 (either line) and any other code go
            // to other_line.
            auto& target = address.net == kLineNetcom ? list.netcom
                : address.net == kLineTelecom         ? list.telecom
                                                      : list.other_line;
            // The line lists hold raw pointers; `entries` owns them, so the two are filled
            // together.
            target.push_back(entry.get());
            list.entries.push_back(std::move(entry));
        }
    }
}

}  // namespace

ServerList& server_list()
{
    // A function-local static, created on first use and shared by every caller.
    static ServerList list;
    return list;
}

std::string server_cache_path(const std::string& name)
{
    // The cache files live under the user's cache folder given by the platform layer.
    return platform::user_file_path(platform::UserFileKind::cache, name);
}

bool init_getserver_v1()
{
    // The && means the "game" list is fetched only when the "net" fetch succeeded.
    return fetch_node_list("net") && fetch_node_list("game");
}

void init_server()
{
    // Its result is ignored: the type list is fetched and parsed even if a node list failed.
    init_getserver_v1();
    fetch_to_file("act=GetServerTypeList", "serverType.ini");
    ServerList& list = server_list();
    std::vector<Tserver_type> types;
    // On a parse failure the previous type list is kept.
    if (parse_types(types))
        list.types = std::move(types);
}

void free_server_lists()
{
    ServerList& list = server_list();
    // Raw pointers to entries and nodes are dropped before their owners are freed.
    std::lock_guard guard(list.lock);
    // Whoever still points at an entry lets go of it first.
    if (list.on_entries_freed)
        list.on_entries_freed();
    // The selection and the speed list point at entries, so they are emptied first.
    list.selection.clear();
    g_speed_list->clear();
    list.netcom.clear();
    list.telecom.clear();
    list.other_line.clear();
    // Entries go before nodes, because each entry points at a node and at its stat.
    list.entries.clear();
    list.nodes.clear();
}

bool switchServerMsg()
{
    ServerList& list = server_list();
    // Takes and releases the lock by itself; sort_into_lines takes it again later, so the lock is
    // never nested.
    free_server_lists();
    // Any edition other than game loads the "net" file.
    const std::string edition = active_edition() == Edition::game ? "game" : "net";
    std::vector<std::unique_ptr<Tserver_v1>> nodes;
    if (!parse_nodes("server" + edition + ".ini", nodes)) {
        log("quillon.server", "cannot parse server" + edition + ".ini");
        return false;
    }
    // The parsed nodes are moved into the list only on success; on failure the lists stay empty.
    sort_into_lines(list, std::move(nodes));
    // With lnauto the user's line is unknown, and the speed list is left empty.
    if (g_context->localnet_1 != lnauto)
        getSpeedList();
    return true;
}

std::vector<TSpeeding*>* line_list(uint8_t line)
{
    // Any code other than lncnc or lntel, lnauto among them, gives nullptr.
    if (line == lncnc)
        return &server_list().netcom;
    if (line == lntel)
        return &server_list().telecom;
    return nullptr;
}

void getSpeedList()
{
    ServerList& list = server_list();
    std::lock_guard guard(list.lock);
    // Refilled from scratch on each call, under the list lock.
    g_speed_list->clear();
    const std::vector<TSpeeding*>* own_line = line_list(g_context->localnet_1);
    // The user's own line list comes first, then other_line. The list of the opposite line is
    // never added, and with lnauto only other_line is used.
    for (const auto* source : {own_line, static_cast<const std::vector<TSpeeding*>*>(&list.other_line)}) {
        if (!source)
            continue;
        for (TSpeeding* entry : *source) {
            // The probe counters and the node's delay are reset, so a new speed run starts from
            // zero.
            entry->totalTime = 0;
            entry->effectTime = 0;
            entry->stat->time = 0;
            g_speed_list->push_back(entry);
        }
    }
}

// For example, servertype "a, b" with userType "b": the first item "a" fails; the next search
// finds no comma, so the end is used, " b" trims to "b", and the result is 1.
int checkUserTypeServer(const std::string& userType, const std::string& servertype)
{
    size_t start = 0;
    // The `<=` also tests the item after a trailing comma, and for an empty servertype it tests
    // one empty item.
    while (start <= servertype.size()) {
        const size_t comma = std::min(servertype.find(',', start), servertype.size());
        if (platform::trim(std::string_view(servertype).substr(start, comma - start)) == userType)
            return 1;
        // After the last item comma equals size(), so start becomes size()+1 and the loop ends.
        start = comma + 1;
    }
    return 0;
}

void servpay2str(uint32_t pay, std::string& text)
{
    // Codes other than 1, 2 and 3 leave `text` as the caller set it.
    switch (pay) {
    case 1: text = "免费"; break;
    case 2: text = "付费"; break;
    case 3: text = "VIP"; break;
    default: break;
    }
}

void returnServerType(int32_t userType, std::string& text)
{
    // Codes 0 to 5, 200 and 300 have a text; any other code leaves `text` unchanged.
    switch (userType) {
    case 0: text = "试用用户"; break;
    case 1: text = "包月用户"; break;
    case 2: text = "包季用户"; break;
    case 3: text = "包年用户"; break;
    case 4: text = "企业用户"; break;
    case 5: text = "半年用户"; break;
    case 200: text = "VIP贵宾用户"; break;
    case 300: text = "二十天用户"; break;
    default: break;
    }
}

std::string getServerTypeParent(const std::string& id)
{
    // The last bar is used, so "a|b|c" gives "a|b".
    const size_t bar = id.rfind('|');
    return bar == std::string::npos ? std::string() : id.substr(0, bar);
}

void address_for_line(const Tserver_v1& node, int32_t line, std::string& address)
{
    for (const Tserver_ip& candidate : node.ipconfig) {
        // Addresses are tried in order, and the first one on `line` or marked kLineEither (3)
        // wins.
        if (candidate.net == line || candidate.net == kLineEither) {
            address = candidate.ip;
            return;
        }
    }
}

bool fetch_title_message()
{
    // A missing export gives false before any request is sent.
    auto* title_export = BOUND_EXPORT(kzr_portal_library(), get_kzr_client_title_from_service);
    if (!title_export)
        return false;
    const std::string body = "act=GetTitleMsg&type=" + std::to_string(g_context->userType)
        + "&isbind=" + (g_context->bindUnvalide ? "1" : "0");
    // The zero-filled buffers start as empty NUL-terminated texts, which is what utf8_of reads if
    // the export writes nothing.
    char title[KZR_TITLE_TITLE_SIZE] = {};
    char url[KZR_TITLE_URL_SIZE] = {};
    char msg[KZR_TITLE_MSG_SIZE] = {};
    Ttitle_reply reply{0, title, url, 0, msg, 0, 0};
    // Unlike the list fetch, this export reports success as 1.
    if (title_export(g_context->loginServer.c_str(), kDataResource, kServicePort, kProtocolTag, body.c_str(),
                     static_cast<int32_t>(body.size() + 1), &reply)
        != 1)
        return false;
    // The context changes only after a successful reply; a text that is not GBK is stored empty.
    g_context->titleUrl = utf8_of(url, "url");
    g_context->titleMsg = utf8_of(msg, "msg");
    g_context->titleText = utf8_of(title, "title");
    g_context->titleIsopen = reply.isopen;
    g_context->titleIsbind = reply.isbind;
    return true;
}
