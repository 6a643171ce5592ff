// Choosing and checking the node to dial: the best-node rule, the check of a
// chosen node against its live load and the account, and what the user is
// told when a node is refused.
#pragma once

#include "core/kzr_global_context.h"
#include "servers/server_list.h"

#include <chrono>
#include <optional>
#include <string>

// How the rules talk to the user. Every question offers the pay page on "yes".
class ServerChoiceView {
public:
    virtual ~ServerChoiceView() = default;
    // A yes/no question with the caption "提示"; true for yes.
    virtual bool ask(const std::string& text) = 0;
    // A message with an information icon and an OK button.
    virtual void inform(const std::string& text) = 0;
    virtual void open_pay_page() = 0;
};

// Results of test_server_over.
enum ServerCheck : int {
    kNodeRenamed = 0,
    kExpiredNodeClosed = 1,
    kFreeNodeFull = 2,
    kNotChecked = 3,
    kAdmitted = 4,
    kExpiredAdmittedAsFree = 5,
    kExpiredNodeFull = 6,
    kUserTypeRefused = 7,
    kPaidNodeRefused = 8,
};

// A free account whose trial is still running.
bool is_free_trial();
// A free account whose trial has ended.
bool is_trial_over();
// A paid account past its expiry.
bool is_paid_but_expired();

// A node picked by the best-node rule, copied out of the lists so that it
// outlives them: the node and the address of the entry that won.
struct ChosenNode {
    Tserver_v1 node;
    std::string host;
};

// What the choice and the check of a node read, copied from the context on
// the window's thread when the work starts, so that the work runs on any
// thread without touching the context. The work writes its results into it
// (the line it detected, the node it chose or the address it found), and
// apply_choice stores them, back on the window's thread.
struct ChoiceSnapshot {
    // The account.
    int32_t userType = 0;
    bool expired = false;
    uint8_t bindUnvalide = 0;
    // The user's line and the address the service reported.
    uint8_t line = lnauto;
    std::string localIp;
    // The chosen node.
    bool servauto = false;
    int32_t servid = 0;
    std::string servname;
    std::string servip;
    int32_t servpay_1 = 0;
    // The speed module's probes.
    decltype(Tmodule_speed::speeding) speeding = nullptr;
    decltype(Tmodule_speed::getstat1) getstat1 = nullptr;
    // The results: whether `line` was detected on the way, and the node
    // chosen by the best-node rule.
    bool lineDetected = false;
    std::optional<ChosenNode> chosen;

    // On the window's thread.
    static ChoiceSnapshot take();
};
// The line detected on the way, if any, made the user's line. On the window's thread.
void store_detected_line(const ChoiceSnapshot& snapshot);
// Every result of the snapshot stored: the detected line, the chosen node or
// the address found for the named one, and whether the choice is automatic.
// On the window's thread.
void apply_choice(const ChoiceSnapshot& snapshot);

// The best entry of the user's line list after probing it; nullptr when none.
// Takes the list lock for the probe and the walk (about two seconds). On the
// window's thread: a line detected on the way is stored.
TSpeeding* getbestserver();

// The best-node rule for any thread, on `snapshot` (its line detected first
// when automatic): the winner is copied while the lock is held.
std::optional<ChosenNode> choose_best_node(ChoiceSnapshot& snapshot);

// The check of the chosen node, with the text of the node checked, which the
// refusal of a user type (code 7) names.
struct ServerCheckResult {
    int code = kNodeRenamed;
    std::string node_text;
};
// Checks the chosen node (servid, servip of `snapshot`) against its live
// answer and the account; takes the list lock to look the node up. Blocks up
// to three seconds.
ServerCheckResult check_chosen_node(const ChoiceSnapshot& snapshot);
// The code of check_chosen_node() on the context, from the window's thread.
int test_server_over();

// Makes `node`, reached at `host`, the current choice: name, address, pay
// type, area, id and type.
void store_chosen_node(const Tserver_v1& node, const std::string& host);
void store_chosen_entry(const TSpeeding& best);

// The server window's OK on a listed node: its name, address on the user's
// line, pay type, area, id and type become the current choice. too_soon when
// the same node was confirmed less than five seconds before `now`.
enum class ListedChoice { stored,
                          too_soon };
ListedChoice choose_listed_node(Tserver_v1& node, std::chrono::steady_clock::time_point now);

// Why the account may not have a node chosen automatically (the question
// that offers the pay page), or nullopt when it may.
std::optional<std::string> automatic_choice_refusal();

// Before dialling, on any thread: 1 when the dial may go ahead; otherwise the
// user was told why. The choice is made on `snapshot`, whose results the
// caller applies on the window's thread (apply_choice).
int try_connect_server(ServerChoiceView& view, ChoiceSnapshot& snapshot);
// The server window's OK: the same rules, but an automatic choice is only
// stored. On the window's thread.
int try_connect_server_1(ServerChoiceView& view);

// try_connect_server_1 in two halves, so that a window can run the blocking
// one on a worker thread: run_ok_check probes (up to three seconds) on a
// snapshot and touches nothing the user sees; finish_ok_check, on the
// window's thread, stores the detected line and an automatic choice, or
// tells the user the outcome of the check.
struct OkCheck {
    ChoiceSnapshot snapshot;
    bool automatic = false;  // the best node was chosen instead of checking one
    std::optional<ChosenNode> best;
    ServerCheckResult check;
};
OkCheck run_ok_check(ChoiceSnapshot snapshot);
int finish_ok_check(const OkCheck& outcome, ServerChoiceView& view);

// The pay page of the account on the service's web site.
std::string pay_page_url();

// The refusal of a node whose `userbw` (node text) does not admit the account's type.
std::string user_type_refusal(const std::string& node_text, int32_t user_type);
