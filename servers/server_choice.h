// Choosing and checking the node to dial: the best-node rule, the check of a
// chosen node against its live load and the account, and what the user is
// told when a node is refused.
#pragma once

#include "servers/server_list.h"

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

// The best entry of the user's line list after probing it; nullptr when none.
TSpeeding* getbestserver();

// Checks the chosen node (servid, servip) against its live answer and the account.
int test_server_over();

// Makes `best` the current choice: name, address, pay type, area, id and type.
void store_chosen_entry(const TSpeeding& best);

// Before dialling: 1 when the dial may go ahead; otherwise the user was told why.
int try_connect_server(ServerChoiceView& view);
// The server window's OK: the same rules, but an automatic choice is only stored.
int try_connect_server_1(ServerChoiceView& view);

// The pay page of the account on the service's web site.
std::string pay_page_url();

// The refusal of a node whose `userbw` (node text) does not admit the account's type.
std::string user_type_refusal(const std::string& node_text, int32_t user_type);
