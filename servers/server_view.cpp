/*
 * Computes what the server window shows without touching widgets. It builds the type tree from the
 * flat catalogue by attaching types of one level at a time under the nodes they fit, and fills the
 * selection with the probe entries of one type under the list lock. It also formats a row's delay,
 * user count and loss figures, in one form for when the list is built and another for each refresh
 * tick.
 */
#include "servers/server_view.h"

#include "core/kzr_global_context.h"

#include <cmath>

namespace {

// A type is attached under every node that fits, at any depth, so one type can appear several
// times.
void attach(std::vector<TypeTreeNode>& nodes, const Tserver_type& type, bool (*fits)(const TypeTreeNode&, const Tserver_type&))
{
    // Every node of the tree is a candidate parent, at every depth.
    for (TypeTreeNode& node : nodes) {
        // Children are searched before the node itself gets its child, so the type just pushed is
        // never matched against itself.
        attach(node.children, type, fits);
        if (fits(node, type))
            node.children.push_back(TypeTreeNode{type, {}});
    }
}

bool is_parent(const TypeTreeNode& node, const Tserver_type& type)
{
    return node.type.id == type.pid;
}

bool lies_within_parent(const TypeTreeNode& node, const Tserver_type& type)
{
    // A substring test: a type whose pid is "vip|x" fits under a node with id "vip", and also
    // under any other node whose id occurs in that pid.
    return type.pid.find(node.type.id) != std::string::npos;
}

void attach_level(std::vector<TypeTreeNode>& tree, const std::vector<Tserver_type>& types, int32_t level,
                  bool (*fits)(const TypeTreeNode&, const Tserver_type&))
{
    // Going in reverse while each attach pushes to the back gives reverse catalogue order among
    // siblings.
    for (auto type = types.rbegin(); type != types.rend(); ++type)
        if (type->level == level)
            attach(tree, *type, fits);
}

}  // namespace

std::vector<TypeTreeNode> build_type_tree(const std::vector<Tserver_type>& types, bool free_trial)
{
    std::vector<TypeTreeNode> tree;
    // Only level-1 types become roots; a type of any other level that fits nowhere is left out.
    for (const Tserver_type& type : types)
        if (type.level == 1)
            tree.push_back(TypeTreeNode{type, {}});
    if (!free_trial) {
        // Level 2 goes first so the level-3 types can find their level-2 parents.
        attach_level(tree, types, 2, is_parent);
        attach_level(tree, types, 3, is_parent);
        return tree;
    }
    std::vector<Tserver_type> shown;
    for (const Tserver_type& type : types)
        if (type.level == 3 && type.id.find("mf") == std::string::npos)
            shown.push_back(type);
    // The tree holds only roots here, so these types sit directly under a level-1 type whose id
    // appears in their pid.
    attach_level(tree, shown, 3, lies_within_parent);
    return tree;
}

void load_selection(const std::string& type_id)
{
    ServerList& list = server_list();
    // The same order as getSpeedList: the user's line list, then other_line.
    std::lock_guard guard(list.lock);
    list.selection.clear();
    const std::vector<TSpeeding*>* own_line = line_list(g_context->localnet_1);
    for (const auto* source : {own_line, static_cast<const std::vector<TSpeeding*>*>(&list.other_line)}) {
        if (!source)
            continue;
        for (TSpeeding* entry : *source) {
            // Only the entries visited here are unmarked; the opposite line's entries keep their
            // previous mark.
            entry->lsSpeed = false;
            if (entry->serv->serverType != type_id)
                continue;
            entry->lsSpeed = true;
            entry->totalTime = 0;
            entry->effectTime = 0;
            list.selection.push_back(entry);
        }
    }
}

std::string delay_when_built(uint32_t time)
{
    // For example, time 999 shows "333", and 1000 or more shows ">1000".
    return time < 1000 ? std::to_string(time / 3) : ">1000";
}

std::string delay_on_tick(uint32_t time)
{
    // Zero shows ">1000" too; 999 shows "499".
    return time >= 1 && time <= 999 ? std::to_string(time / 2) : ">1000";
}

int64_t shown_users(const Tserver_v1& node, uint32_t online)
{
    // For example, online 10, paramvalue1 1.5 and paramvalue2 3 give 18; the result is truncated
    // toward zero.
    return static_cast<int64_t>(std::trunc(online * node.paramvalue1 + node.paramvalue2));
}

std::string users_text(const Tserver_v1& node, uint32_t online)
{
    if ((node.pay == 1 && online == 0) || (node.pay != 1 && node.maxonline == 0))
        return "0/1000";
    // With maxonline 500 this shows "18/1000". The doubling is done in 64 bits, so it cannot
    // overflow.
    return std::to_string(shown_users(node, online)) + "/" + std::to_string(2ull * node.maxonline);
}

std::string loss_when_built(uint32_t total, uint32_t effect)
{
    if (total == 0)
        return "0%";
    // For example, 4 sent and 3 answered gives 25%. The percentage is rounded to nearest, and goes
    // negative if effect exceeds total.
    return std::to_string(std::lround((1.0 - static_cast<double>(effect) / total) * 100)) + "%";
}

std::string loss_on_tick(uint32_t total, uint32_t effect)
{
    if (total == 0)
        return "0%";
    if (effect == 0)
        return "100%";
    // Integer division truncates, so 3 of 4 gives 25%, and 2 of 3 gives 33%.
    const int64_t lost = (static_cast<int64_t>(total) - effect) * 100 / total;
    // A negative value, from more answers than probes, is shown as "100%".
    return lost >= 0 && lost <= 99 ? std::to_string(lost) + "%" : "100%";
}

std::string probe_address(const Tserver_v1& node, uint8_t line)
{
    // Any net code above 2 counts as either line, not only kLineEither.
    for (const Tserver_ip& address : node.ipconfig)
        if (address.net == line || address.net > 2)
            return address.ip;
    return {};
}
