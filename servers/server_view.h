// What the server window shows, computed without widgets: the type tree, the
// entries of a type, and the figures of a row.
#pragma once

#include "servers/server_list.h"

#include <string>
#include <vector>

struct TypeTreeNode {
    Tserver_type type;
    std::vector<TypeTreeNode> children;
};

// The tree of server types. A paid account sees every level; an account in
// its free trial sees the top level with its third-level types directly under
// it, without the free ("mf") ones. Children come in reverse catalogue order.
std::vector<TypeTreeNode> build_type_tree(const std::vector<Tserver_type>& types, bool free_trial);

// Fills the selection list with the entries of nodes of `type_id`, from the
// user's line list and then the other-line list, their counters reset and
// marked as listed; every other entry is unmarked. Takes the list lock.
void load_selection(const std::string& type_id);

// The row texts, as built with the list and as redrawn on each refresh tick.
std::string delay_when_built(uint32_t time);
std::string delay_on_tick(uint32_t time);
std::string users_text(const Tserver_v1& node, uint32_t online);
// The user count a row shows (before the "/" of its text).
int64_t shown_users(const Tserver_v1& node, uint32_t online);
std::string loss_when_built(uint32_t total, uint32_t effect);
std::string loss_on_tick(uint32_t total, uint32_t effect);

// The address a refresh tick probes: the node's first address on the user's
// line or marked for either line; empty when there is none.
std::string probe_address(const Tserver_v1& node, uint8_t line);
