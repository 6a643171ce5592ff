/*
 * Picks a node for the user and checks a chosen node before dialling. Work that may run off the
 * window's thread reads a ChoiceSnapshot copied from the global context. It detects the line when
 * that is automatic, takes the server list lock to walk or search the lists, and writes its
 * results into the snapshot. apply_choice, store_detected_line or finish_ok_check copy them back
 * on the window's thread. check_chosen_node probes the node and classifies its answer against the
 * account as a ServerCheck code, and act_on_check turns that code into a message and a yes or no
 * to dialling.
 */
#include "servers/server_choice.h"

#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/program_settings.h"
#include "platform/gbk.h"
#include "platform/text.h"
#include "servers/line_detection.h"
#include "service/form_text.h"
#include "service/login_requests.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kServersFullQuestion =
    "因服务器人满无法进入，是否充值?\r\n1、付费用户不受限制，可以随时进入服务器；\r\n2、同时，还可以享受高质量付费专用服务器。";

constexpr auto kConfirmInterval = std::chrono::milliseconds(5000);

bool is_paid_and_current(const ChoiceSnapshot& snapshot)
{
    return snapshot.userType != 0 && !snapshot.expired;
}

std::string user_type_text(const ChoiceSnapshot& snapshot)
{
    return std::to_string(snapshot.userType);
}

// Lower is better. A node without a rated capacity ranks last.
double score(const TSpeeding& entry)
{
    if (entry.serv->maxonline == 0)
        return std::numeric_limits<double>::infinity();
    // Lower is better. A node at half its rated load with a time of 40 scores 20; one at a quarter
    // load with a time of 100 scores 25, so the first ranks ahead.
    return static_cast<double>(entry.stat->online) / entry.serv->maxonline * entry.stat->time;
}

// Whether an entry takes part in the choice, and whether it may replace the best so far.
struct Candidacy {
    bool takes_part;
    bool may_replace;
};

Candidacy candidacy(const TSpeeding& entry, const ChoiceSnapshot& snapshot)
{
    const Tserver_v1& node = *entry.serv;
    // A node whose userbw does not admit the account's type never takes part, on any line.
    if (checkUserTypeServer(user_type_text(snapshot), node.userbw) != 1)
        return {false, false};
    const bool paid = is_paid_and_current(snapshot);
    // On lncnc an unpaid or expired account takes part only where userbw admits "0", and
    // may_replace needs serverType to fail the "gw" or "gn" test. On other lines userbw must
    // contain "0,", and an unpaid entry may replace only when "gn|" matches.
    if (snapshot.line == lncnc) {
        if (paid)
            return {true, checkUserTypeServer("gw", node.serverType) == 0};
        return {checkUserTypeServer("0", node.userbw) == 1, checkUserTypeServer("gn", node.serverType) == 0};
    }
    if (paid)
        return {true, checkUserTypeServer("gw|", node.serverType) == 0};
    return {node.userbw.find("0,") != std::string::npos, checkUserTypeServer("gn|", node.serverType) == 1};
}

Tserver_v1* node_with_id(int32_t id)
{
    for (const auto& node : server_list().nodes)
        if (static_cast<int32_t>(node->serverid) == id)
            return node.get();
    return nullptr;
}

bool is_full(const Tserver_v1& node, uint32_t online)
{
    // With online 90, paramvalue1 2.0 and paramvalue2 25, users is 205. That reaches 2 × maxonline
    // when maxonline is 100, so the node is full.
    const double users = std::trunc(online * node.paramvalue1 + node.paramvalue2);
    return users >= 2.0 * node.maxonline;
}

// The single status probe, up to three attempts; nullopt when none was answered with 1.
std::optional<Tserv_stat> probe_chosen_node(const ChoiceSnapshot& snapshot, int& result)
{
    const auto getstat1 = snapshot.getstat1;
    // Each failed attempt sets result to kNotChecked. If the first attempt succeeds, result keeps
    // the value the caller gave it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Tserv_stat stat{};
        if (getstat1 && getstat1(snapshot.servip, 53, &stat) == 1)
            return stat;
        result = kNotChecked;
    }
    return std::nullopt;
}

int check_against_account(const Tserver_v1& node, const Tserv_stat& stat, const ChoiceSnapshot& snapshot)
{
    const bool free_account = snapshot.userType == 0;
    int result = kAdmitted;
    if (checkUserTypeServer(user_type_text(snapshot), node.userbw) == 0)
        return kUserTypeRefused;
    // A paid account that has not expired is admitted on any node that admits its type, without
    // looking at the load.
    if (!free_account && !snapshot.expired)
        return kAdmitted;
    if (!free_account)
        result = checkUserTypeServer("0", node.userbw) == 1 ? kExpiredAdmittedAsFree : kExpiredNodeClosed;
    if (result == kExpiredNodeClosed)
        return result;
    // servpay_1 is the snapshot's pay type, not node.pay. Traces: an expired account on an open
    // node with servpay_1 2 gets kPaidNodeRefused. A free account on a full node with servpay_1 1
    // gets kFreeNodeFull, and with any other pay type kAdmitted.
    if (!is_full(node, stat.online))
        return snapshot.servpay_1 > 1 ? kPaidNodeRefused : result;
    if (free_account)
        return snapshot.servpay_1 == 1 ? kFreeNodeFull : kAdmitted;
    return kExpiredNodeFull;
}

void ask_and_offer_payment(ServerChoiceView& view, const std::string& text)
{
    if (view.ask(text))
        view.open_pay_page();
}

// What the try-connect operations tell the user for a check result; true when dialling may go ahead.
bool act_on_check(ServerChoiceView& view, const ServerCheckResult& check, int32_t user_type)
{
    switch (check.code) {
    case kNodeRenamed:
        ask_and_offer_payment(view, "您选择的服务器节点的名字已经修改，请重新选择服务器节点！");
        return false;
    case kExpiredNodeClosed:
        ask_and_offer_payment(view, "您的账号已经过期，请及时充值。");
        return false;
    case kFreeNodeFull:
        ask_and_offer_payment(view, "此节点人数已满，您是免费用户，不能进入人满节点，付费用户不受此限制。\n\r    "
                                    "同时，付费用户至少可以使用25个节点。付费用户占用带宽的峰值是免费用户的4倍，\n\r"
                                    "是否现在充值成为付费用户？");
        return false;
    case kNotChecked:
    case kAdmitted:
        return true;
    case kExpiredAdmittedAsFree:
        view.inform("您的账号已经过期，请及时的缴费\r\n现在你可以以免费的身份进入该节点。");
        return true;
    case kExpiredNodeFull:
        ask_and_offer_payment(view, "您的账号已经过期，请及时的缴费\r\n该免费服务器节点人数已满，过期用户不能登录。");
        return false;
    case kUserTypeRefused:
        // When the node text is blank or all spaces, the refusal shows no message.
        if (check.node_text.find_first_not_of(' ') != std::string::npos)
            ask_and_offer_payment(view, user_type_refusal(check.node_text, user_type));
        return false;
    case kPaidNodeRefused:
        ask_and_offer_payment(view, "您的账号已经过期，请及时的缴费\r\n该服务器是付费节点，过期用户不能登录。");
        return false;
    default:
        return false;
    }
}

// The address of the named node on the user's line (its last one), else its first.
void address_of_named_node(ChoiceSnapshot& snapshot)
{
    std::lock_guard guard(server_list().lock);
    // Every entry whose trimmed name matches is visited, so with several matches the last one's
    // addresses prevail. Within a node, the last address on the user's line wins. The first
    // address is used only when servip is still blank, so an address already in the snapshot stays
    // when none is on the line.
    for (const TSpeeding* entry : *g_speed_list) {
        const Tserver_v1& node = *entry->serv;
        if (platform::trimmed(node.servername) != platform::trimmed(snapshot.servname))
            continue;
        for (const Tserver_ip& address : node.ipconfig)
            if (address.net == snapshot.line)
                snapshot.servip = address.ip;
        if (platform::trimmed(snapshot.servip).empty() && !node.ipconfig.empty())
            snapshot.servip = node.ipconfig.front().ip;
    }
}

void detect_line_when_automatic(ChoiceSnapshot& snapshot)
{
    if (snapshot.line != lnauto)
        return;
    snapshot.line = line_of_address(snapshot.localIp);
    snapshot.lineDetected = true;
}

// The best-node rule on the list of the snapshot's line; the caller holds the list lock.
TSpeeding* best_entry_of_line(const ChoiceSnapshot& snapshot)
{
    // A line with no list gives no best entry.
    std::vector<TSpeeding*>* list = line_list(snapshot.line);
    if (!list)
        return nullptr;
    // The speed probe runs over the whole list under the lock before any entry is ranked.
    if (const auto speeding = snapshot.speeding)
        speeding(*list);
    TSpeeding* best = nullptr;
    // The first candidate becomes best unconditionally. A later one replaces it only with a time
    // under 1000, may_replace set, and a strictly lower score, so ties keep the earlier entry.
    for (TSpeeding* entry : *list) {
        const Candidacy c = candidacy(*entry, snapshot);
        if (!c.takes_part)
            continue;
        if (!best)
            best = entry;
        else if (entry->stat->time < 1000 && c.may_replace && score(*entry) < score(*best))
            best = entry;
    }
    return best;
}

bool is_free_trial(int32_t userType, uint8_t bindUnvalide)
{
    return userType == 0 && bindUnvalide != 0;
}

// The best node made the snapshot's choice, as store_chosen_node makes it the context's.
void choose_node(ChoiceSnapshot& snapshot, const ChosenNode& best)
{
    // Sets servid and servip, which check_chosen_node reads, so the check that follows probes the
    // newly chosen node.
    snapshot.chosen = best;
    snapshot.servauto = false;
    snapshot.servname = best.node.servername;
    snapshot.servip = best.host;
    snapshot.servid = static_cast<int32_t>(best.node.serverid);
    snapshot.servpay_1 = static_cast<int32_t>(best.node.pay);
}

}  // namespace

// Copies the two probe function pointers as well, so the work that follows reads nothing from the
// context.
ChoiceSnapshot ChoiceSnapshot::take()
{
    const Tglobal_context& c = *g_context;
    ChoiceSnapshot snapshot;
    snapshot.userType = c.userType;
    snapshot.expired = c.expired;
    snapshot.bindUnvalide = c.bindUnvalide;
    snapshot.line = c.localnet_1;
    snapshot.localIp = c.localIp;
    snapshot.servauto = c.servauto;
    snapshot.servid = c.servid;
    snapshot.servname = c.servname;
    snapshot.servip = c.servip;
    snapshot.servpay_1 = c.servpay_1;
    snapshot.speeding = c.modules.speed.speeding;
    snapshot.getstat1 = c.modules.speed.getstat1;
    return snapshot;
}

void store_detected_line(const ChoiceSnapshot& snapshot)
{
    if (snapshot.lineDetected)
        store_line(snapshot.line);
}

void apply_choice(const ChoiceSnapshot& snapshot)
{
    store_detected_line(snapshot);
    // A chosen node wins. Otherwise only servauto and servip go back, the latter being the address
    // address_of_named_node found.
    if (snapshot.chosen) {
        store_chosen_node(snapshot.chosen->node, snapshot.chosen->host);
        return;
    }
    g_context->servauto = snapshot.servauto;
    g_context->servip = snapshot.servip;
}

bool is_free_trial()
{
    return is_free_trial(g_context->userType, g_context->bindUnvalide);
}

bool is_trial_over()
{
    return g_context->userType == 0 && g_context->bindUnvalide == 0;
}

bool is_paid_but_expired()
{
    return g_context->userType != 0 && g_context->expired;
}

TSpeeding* getbestserver()
{
    ChoiceSnapshot snapshot = ChoiceSnapshot::take();
    detect_line_when_automatic(snapshot);
    store_detected_line(snapshot);
    std::lock_guard guard(server_list().lock);
    return best_entry_of_line(snapshot);
}

std::optional<ChosenNode> choose_best_node(ChoiceSnapshot& snapshot)
{
    detect_line_when_automatic(snapshot);
    std::lock_guard guard(server_list().lock);
    const TSpeeding* best = best_entry_of_line(snapshot);
    if (!best)
        return std::nullopt;
    return ChosenNode{*best->serv, best->host};
}

ServerCheckResult check_chosen_node(const ChoiceSnapshot& snapshot)
{
    ServerCheckResult result;
    const auto stat = probe_chosen_node(snapshot, result.code);
    // A free trial, or a node that never answered, yields kNotChecked, which act_on_check lets
    // dial.
    if (is_free_trial(snapshot.userType, snapshot.bindUnvalide) || !stat)
        return ServerCheckResult{kNotChecked, {}};
    std::lock_guard guard(server_list().lock);
    const Tserver_v1* node = node_with_id(snapshot.servid);
    // An answered probe whose servid is not in the list returns the probe's code: kNodeRenamed
    // when the first attempt answered, kNotChecked when a later one did.
    if (!node)
        return result;
    return ServerCheckResult{check_against_account(*node, *stat, snapshot), node->userbw};
}

int test_server_over()
{
    return check_chosen_node(ChoiceSnapshot::take()).code;
}

void store_chosen_entry(const TSpeeding& best)
{
    store_chosen_node(*best.serv, best.host);
}

void store_chosen_node(const Tserver_v1& node, const std::string& host)
{
    Tglobal_context& c = *g_context;
    c.servname = node.servername;
    c.servauto = false;
    c.servip = host;
    c.servpay_1 = static_cast<int32_t>(node.pay);
    servpay2str(node.pay, c.servpay);
    c.servarea = static_cast<int32_t>(node.areaid);
    c.servid = static_cast<int32_t>(node.serverid);
    c.serverType = node.serverType;
    c.serverTypeParent = getServerTypeParent(node.serverType);
}

ListedChoice choose_listed_node(Tserver_v1& node, std::chrono::steady_clock::time_point now)
{
    Tglobal_context& c = *g_context;
    c.servauto = false;
    c.servname = node.servername;
    c.servip.clear();
    address_for_line(node, c.localnet_1, c.servip);
    c.servpay_1 = static_cast<int32_t>(node.pay);
    c.servarea = static_cast<int32_t>(node.areaid);
    servpay2str(node.pay, c.servpay);
    c.servid = static_cast<int32_t>(node.serverid);
    c.serverType = node.serverType;
    c.serverTypeParent = getServerTypeParent(node.serverType);
    // A default lasttime means never confirmed, so the first OK always stores. The context fields
    // above are written even when too_soon is returned, and lasttime is then left unchanged.
    const bool confirmed_before = node.lasttime != std::chrono::steady_clock::time_point{};
    if (confirmed_before && now - node.lasttime < kConfirmInterval)
        return ListedChoice::too_soon;
    node.lasttime = now;
    return ListedChoice::stored;
}

std::optional<std::string> automatic_choice_refusal()
{
    if (is_trial_over())
        return "免费用户试用时间已经到期，请及时充值。";
    if (is_paid_but_expired())
        return "您的账号已经过期，请及时充值。";
    return std::nullopt;
}

OkCheck run_ok_check(ChoiceSnapshot snapshot)
{
    OkCheck outcome;
    outcome.automatic = snapshot.servauto;
    if (outcome.automatic)
        outcome.best = choose_best_node(snapshot);
    else
        outcome.check = check_chosen_node(snapshot);
    outcome.snapshot = std::move(snapshot);
    return outcome;
}

int finish_ok_check(const OkCheck& outcome, ServerChoiceView& view)
{
    store_detected_line(outcome.snapshot);
    // Only the checking path can return 1. The automatic path returns 0 even when it stored a
    // node.
    if (!outcome.automatic)
        return act_on_check(view, outcome.check, outcome.snapshot.userType) ? 1 : 0;
    if (outcome.best)
        store_chosen_node(outcome.best->node, outcome.best->host);
    else
        ask_and_offer_payment(view, kServersFullQuestion);
    return 0;
}

int try_connect_server_1(ServerChoiceView& view)
{
    return finish_ok_check(run_ok_check(ChoiceSnapshot::take()), view);
}

int try_connect_server(ServerChoiceView& view, ChoiceSnapshot& snapshot)
{
    // A servid of 0 forces the automatic choice.
    if (snapshot.servid == 0)
        snapshot.servauto = true;
    if (snapshot.servauto) {
        const std::optional<ChosenNode> best = choose_best_node(snapshot);
        if (!best) {
            ask_and_offer_payment(view, kServersFullQuestion);
            return 0;
        }
        // The check below then probes the node just chosen rather than the one the snapshot held.
        choose_node(snapshot, *best);
    } else {
        address_of_named_node(snapshot);
    }
    return act_on_check(view, check_chosen_node(snapshot), snapshot.userType) ? 1 : 0;
}

std::string pay_page_url()
{
    // The account only: a password in an address would end up in the browser's history.
    const auto query = query_text({{"userid", g_context->account}, {"type", "1"}});
    // When query_text yields nothing, the page opens with type=1 alone.
    return web_site_page("outLogin.aspx?" + query.value_or("type=1"));
}

std::string user_type_refusal(const std::string& node_text, int32_t user_type)
{
    std::string allowed;
    size_t items = 0;
    size_t start = 0;
    // The `<=` also visits the empty item after a trailing comma. "1,2," gives three items, the
    // last skipped as empty. Items that are empty or not whole numbers are skipped but still
    // counted.
    while (start <= node_text.size()) {
        const size_t comma = std::min(node_text.find(',', start), node_text.size());
        const std::string item = platform::trimmed(node_text.substr(start, comma - start));
        start = comma + 1;
        ++items;
        int32_t code = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), code);
        if (item.empty() || error != std::errc() || end != item.data() + item.size())
            continue;
        std::string name;
        returnServerType(code, name);
        allowed += (allowed.empty() ? "" : "、") + name;
    }
    std::string own;
    returnServerType(user_type, own);
    // Four or more items move the line break to before 登录, so "0,1,2,3" takes the second layout.
    if (items < 4)
        return "该服务器节点只允许" + allowed + "登录，您是" + own + "," + "\r\n" + "没有权限进入该节点！请充值成为高级用户后再进入。";
    return "该服务器节点只允许" + allowed + "\r\n" + "登录，您是" + own + ",没有权限进入该节点！请充值成为高级用户后再进入。";
}
