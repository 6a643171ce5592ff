// The best-node rule, the check of a chosen node and what the user is told,
// with the speed module's operations answered by the test.
#include "servers/server_choice.h"

#include "core/kzr_global_context.h"
#include "servers/line_detection.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

namespace {

// What the fake speed module answers, by host: delay and user count.
struct Answer {
    uint32_t time;
    uint32_t online;
};
// Hosts missing from this map get 1000 for both delay and users in fake_speeding, which the tests
// treat as a node that did not answer.
std::map<std::string, Answer> g_answers;
// Counted per call of fake_getstat1; the check test expects one call when the probe returns 1 and
// three otherwise, so a failing probe is retried.
int g_status_attempts = 0;
int g_status_result = 1;  // what the single status probe returns
// Written into the node's statistics by every probe, so it is the user count the check sees for
// the chosen node.
uint32_t g_status_online = 0;

// Whether the list lock was held while the probe ran.
bool g_lock_held_while_probing = false;

// Stands in for the batch probe. It first records whether the caller holds the list lock, then
// writes each entry's delay and user count through the entry's stat pointer, and always reports
// success.
int fake_speeding(std::vector<TSpeeding*>& list)
{
    // A failed try_lock is taken as the caller holding the lock; a successful one is released at
    // once so the code under test can still lock the list.
    g_lock_held_while_probing = !server_list().lock.try_lock();
    if (!g_lock_held_while_probing)
        server_list().lock.unlock();
    for (TSpeeding* entry : list) {
        const auto answer = g_answers.find(entry->host);
        // With these defaults, unanswered nodes of equal capacity score alike. For example, 1000
        // users on a capacity of 100 at 1000 ms gives 1000/100*1000 = 10000 for each, so the
        // earliest admitted entry wins.
        entry->stat->time = answer == g_answers.end() ? 1000 : answer->second.time;
        entry->stat->online = answer == g_answers.end() ? 1000 : answer->second.online;
    }
    return 1;
}

// Stands in for the single-node status probe: the host and second argument are ignored, the
// attempt is counted, the preset user count is written and the preset result returned.
int fake_getstat1(const std::string&, int32_t, Tserv_stat* stat)
{
    ++g_status_attempts;
    stat->online = g_status_online;
    return g_status_result;
}

// Records every call in order as one prefixed string, so a test can compare the whole dialogue,
// including that nothing was said.
struct RecordedView : ServerChoiceView {
    bool ask(const std::string& text) override
    {
        said.push_back("ask:" + text);
        return answer;
    }
    void inform(const std::string& text) override { said.push_back("inform:" + text); }
    void open_pay_page() override { said.push_back("pay page"); }
    std::vector<std::string> said;
    // True by default, so a question is answered yes unless a test clears it; the pay-page test
    // relies on this default.
    bool answer = true;
};

class ServerChoiceTest : public ::testing::Test {
protected:
    // The fakes are installed after kzr_global_context_init so they replace the context's speed
    // operations. The file-scope globals are reset because they outlive each test. Each test
    // starts on the telecom line with user type 1, which the cases treat as paid.
    void SetUp() override
    {
        kzr_global_context_init();
        g_context->modules.speed.speeding = fake_speeding;
        g_context->modules.speed.getstat1 = fake_getstat1;
        g_answers.clear();
        g_status_attempts = 0;
        g_status_result = 1;
        g_status_online = 0;
        free_server_lists();
        g_context->localnet_1 = lntel;
        g_context->userType = 1;
    }
    void TearDown() override
    {
        free_server_lists();
        kzr_global_context_free();
    }

    // A node with one address on `line`; returns its entry.
    static TSpeeding* add_node(uint32_t id, const char* host, const char* userbw, const char* type = "dx|hd",
                               uint32_t maxonline = 100, uint32_t pay = 2, int32_t line = kLineTelecom)
    {
        // Builds a node with one address and its speed entry, files the entry under the list for
        // its line, and hands ownership of both to the list; the returned pointer stays valid
        // until free_server_lists.
        ServerList& list = server_list();
        auto node = std::make_unique<Tserver_v1>();
        node->serverid = id;
        node->servername = std::string("节点") + std::to_string(id);
        node->userbw = userbw;
        node->serverType = type;
        node->maxonline = maxonline;
        node->pay = pay;
        node->paramvalue1 = 1;
        node->ipconfig = {{host, line, 0}};
        auto entry = std::make_unique<TSpeeding>();
        entry->host = host;
        // The entry shares the node's own statistics, so what fake_speeding writes through the
        // entry is what the node carries.
        entry->stat = &node->stat;
        entry->serv = node.get();
        TSpeeding* raw = entry.get();
        (line == kLineNetcom ? list.netcom : line == kLineTelecom ? list.telecom
                                                                  : list.other_line)
            .push_back(raw);
        list.entries.push_back(std::move(entry));
        list.nodes.push_back(std::move(node));
        return raw;
    }

    // A fresh program folder per test holds no range file, so automatic line detection falls back
    // to the netcom line.
    TempProgramFolder folder;
};

TEST_F(ServerChoiceTest, TheFirstAdmittedEntryStaysUnlessALaterOneAnswersWithALowerScore)
{
    // Node 2 admits only user type 3, so the type 1 user never sees it; node 1 admits types 1 and
    // 2 and is the first admitted entry.
    TSpeeding* silent = add_node(1, "10.0.0.1", "1,2");
    add_node(2, "10.0.0.2", "3");  // not admitted
    TSpeeding* slow = add_node(3, "10.0.0.3", "1", "dx", 100);
    TSpeeding* fast = add_node(4, "10.0.0.4", "1", "dx", 100);
    EXPECT_EQ(getbestserver(), silent);  // nobody answered

    // The score is users over capacity times delay: 50/100*200 = 100 for node 3 against 50/100*100
    // = 50 for node 4, and the lower score wins.
    g_answers = {{"10.0.0.3", {200, 50}}, {"10.0.0.4", {100, 50}}};
    EXPECT_EQ(getbestserver(), fast);  // 50/100*100 beats 50/100*200
    g_answers = {{"10.0.0.3", {100, 50}}, {"10.0.0.4", {100, 50}}};
    EXPECT_EQ(getbestserver(), slow);  // equal scores: the earlier stays
}

TEST_F(ServerChoiceTest, ANodeWithoutCapacityRanksLast)
{
    // Nodes 1 and 3 have a capacity of 0. Node 2 still wins with 99/100*900 = 891, although node 1
    // answers in 10 ms and node 3 in 1 ms with no users.
    TSpeeding* unrated = add_node(1, "10.0.0.1", "1", "dx", 0);
    TSpeeding* rated = add_node(2, "10.0.0.2", "1", "dx", 100);
    add_node(3, "10.0.0.3", "1", "dx", 0);
    g_answers = {{"10.0.0.1", {10, 1}}, {"10.0.0.2", {900, 99}}, {"10.0.0.3", {1, 0}}};
    EXPECT_EQ(getbestserver(), rated);
    (void)unrated;
}

TEST_F(ServerChoiceTest, MarkersByAccountAndLine)
{
    // Two nodes with the same user types; the second answers with the lower score.
    enum Best { none,
                first,
                second };
    // Each case gives the second node a type. The expected result is first when that type keeps
    // the second node out for this account and line, second when it is admitted and wins on score,
    // and none when the user list admits neither node.
    struct Case {
        const char* name;
        int32_t user_type;
        bool expired;
        uint8_t line;
        const char* userbw;
        const char* second_type;
        Best best;
    };
    // On the telecom line a free user is admitted by the list "0,1" but not by "1,0". On the
    // netcom line "0x,1" admits no free user, since "0x" is not the item "0".
    const Case cases[] = {
        {"paid netcom, plain node", 1, false, lncnc, "1", "wt", second},
        {"paid netcom, gw node", 1, false, lncnc, "1", "wt,gw", first},
        {"free netcom, plain node", 0, false, lncnc, "0", "wt", second},
        {"free netcom, gn node", 0, false, lncnc, "0", "gn", first},
        {"free netcom, nodes closed to free", 0, false, lncnc, "0x,1", "wt", none},
        {"expired netcom counts as free", 1, true, lncnc, "0,1", "gn", first},
        {"paid telecom, plain node", 1, false, lntel, "1", "dx", second},
        {"paid telecom, gw| node", 1, false, lntel, "1", "gw|", first},
        {"free telecom, gn| node", 0, false, lntel, "0,1", "gn|", second},
        {"free telecom, plain node", 0, false, lntel, "0,1", "dx", first},
        {"free telecom, no \"0,\" in the list", 0, false, lntel, "1,0", "gn|", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free_server_lists();
        g_context->userType = c.user_type;
        g_context->expired = c.expired;
        g_context->localnet_1 = c.line;
        // The context codes lncnc and lntel are mapped to the kLine constants that node addresses
        // carry.
        const int32_t line = c.line == lncnc ? kLineNetcom : kLineTelecom;
        TSpeeding* one = add_node(1, "10.0.0.1", c.userbw, "first", 100, 2, line);
        TSpeeding* two = add_node(2, "10.0.0.2", c.userbw, c.second_type, 100, 2, line);
        // Node 2 scores 50/100*100 = 50 against node 1's 50/100*500 = 250, so node 2 wins whenever
        // it is admitted.
        g_answers = {{"10.0.0.1", {500, 50}}, {"10.0.0.2", {100, 50}}};
        const TSpeeding* expected = c.best == first ? one : c.best == second ? two
                                                                             : nullptr;
        EXPECT_EQ(getbestserver(), expected);
    }
}

TEST_F(ServerChoiceTest, AnAutomaticLineIsDetectedFirst)
{
    // With the line automatic, getbestserver first detects it and writes it into the context. The
    // telecom node is passed over because the detected line is netcom.
    g_context->localnet_1 = lnauto;
    TSpeeding* netcom = add_node(1, "10.0.0.1", "1", "wt", 100, 2, kLineNetcom);
    add_node(2, "10.0.0.2", "1", "dx", 100, 2, kLineTelecom);
    EXPECT_EQ(getbestserver(), netcom);  // no range file: 网通
    EXPECT_EQ(g_context->localnet_1, lncnc);
}

// Off the window's thread the rule works on a snapshot: the line it detects
// and the node it picks reach the context only when the window's thread
// applies them.
TEST_F(ServerChoiceTest, TheChoiceOnASnapshotLeavesTheContextToTheWindowsThread)
{
    g_context->localnet_1 = lnauto;
    g_context->localnet = "自动";
    g_context->servid = 0;
    g_context->servip.clear();
    add_node(1, "10.0.0.1", "1", "wt", 100, 2, kLineNetcom);
    add_node(2, "10.0.0.2", "1", "dx", 100, 2, kLineTelecom);
    // The snapshot is taken from the context before the choice, and try_connect_server writes the
    // detected line and the chosen address into the snapshot only.
    ChoiceSnapshot snapshot = ChoiceSnapshot::take();
    RecordedView view;

    EXPECT_EQ(try_connect_server(view, snapshot), 1);
    EXPECT_EQ(snapshot.line, lncnc);
    EXPECT_TRUE(snapshot.lineDetected);
    ASSERT_TRUE(snapshot.chosen);
    EXPECT_EQ(snapshot.servip, "10.0.0.1");
    EXPECT_EQ(g_context->localnet_1, lnauto);
    EXPECT_EQ(g_context->localnet, "自动");
    EXPECT_EQ(g_context->servid, 0);
    EXPECT_TRUE(g_context->servip.empty());
    EXPECT_FALSE(g_context->servauto) << "not even the automatic flag is set before the hand-back";

    // apply_choice writes the line, its name, and the node's id, name and address into the
    // context; servauto stays false because a node was chosen.
    apply_choice(snapshot);
    EXPECT_EQ(g_context->localnet_1, lncnc);
    EXPECT_EQ(g_context->localnet, "网通");
    EXPECT_EQ(g_context->servid, 1);
    EXPECT_EQ(g_context->servname, "节点1");
    EXPECT_EQ(g_context->servip, "10.0.0.1");
    EXPECT_FALSE(g_context->servauto);
}

TEST_F(ServerChoiceTest, AnAutomaticChoiceWithoutANodeIsHandedBackAsAutomatic)
{
    g_context->servid = 0;
    ChoiceSnapshot snapshot = ChoiceSnapshot::take();
    RecordedView view;
    // Declines any question the view asks, so no pay page is opened.
    view.answer = false;
    EXPECT_EQ(try_connect_server(view, snapshot), 0);  // nothing listed
    EXPECT_FALSE(g_context->servauto);
    // With no node chosen, apply_choice marks the choice automatic instead. No line was detected
    // because the context line was telecom, not automatic.
    apply_choice(snapshot);
    EXPECT_TRUE(g_context->servauto);
    EXPECT_FALSE(snapshot.lineDetected);
    EXPECT_EQ(g_context->localnet_1, lntel);  // a chosen line stays
}

// Every result of the check, and what the OK button then tells the user.
TEST_F(ServerChoiceTest, EachCheckResultAndItsMessage)
{
    // Each case sets the account, the node's user list and pay code, and the probe's answer. It
    // then expects the code from test_server_over, the result of try_connect_server_1, and either
    // the one recorded message or nothing when said is empty.
    struct Case {
        const char* name;
        int32_t user_type;
        bool expired;
        uint8_t trial;
        const char* userbw;
        int32_t servpay;
        uint32_t online;  // the node's capacity is 100 (full at 200 users)
        int status;       // what the status probe returns
        // A servid that matches no listed node, such as 99, makes the node count as renamed.
        uint32_t servid;
        int code;
        int connect;
        const char* said;
    };
    // A probe returning 0 is tried three times and leaves the node unchecked, yet the connection
    // goes ahead. A running free trial is likewise left unchecked after a successful probe.
    const Case cases[] = {
        {"renamed node", 1, false, 0, "1", 2, 0, 1, 99, kNodeRenamed, 0, "ask:您选择的服务器节点的名字已经修改，请重新选择服务器节点！"},
        {"no answer", 1, false, 0, "1", 2, 0, 0, 1, kNotChecked, 1, ""},
        {"free trial", 0, false, 1, "0", 1, 500, 1, 1, kNotChecked, 1, ""},
        {"paid", 1, false, 0, "1,2", 2, 500, 1, 1, kAdmitted, 1, ""},
        {"type refused", 1, false, 0, "2,3", 2, 0, 1, 1, kUserTypeRefused, 0,
         "ask:该服务器节点只允许包季用户、包年用户登录，您是包月用户,\r\n没有权限进入该节点！请充值成为高级用户后再进入。"},
        {"expired, closed", 1, true, 0, "1,2", 2, 0, 1, 1, kExpiredNodeClosed, 0, "ask:您的账号已经过期，请及时充值。"},
        {"expired as free", 1, true, 0, "0,1", 1, 10, 1, 1, kExpiredAdmittedAsFree, 1,
         "inform:您的账号已经过期，请及时的缴费\r\n现在你可以以免费的身份进入该节点。"},
        {"expired, full", 1, true, 0, "0,1", 1, 200, 1, 1, kExpiredNodeFull, 0,
         "ask:您的账号已经过期，请及时的缴费\r\n该免费服务器节点人数已满，过期用户不能登录。"},
        {"expired, paid node", 1, true, 0, "0,1", 2, 10, 1, 1, kPaidNodeRefused, 0,
         "ask:您的账号已经过期，请及时的缴费\r\n该服务器是付费节点，过期用户不能登录。"},
        {"free, free node full", 0, false, 0, "0", 1, 200, 1, 1, kFreeNodeFull, 0,
         "ask:此节点人数已满，您是免费用户，不能进入人满节点，付费用户不受此限制。\n\r    同时，付费用户至少可以使用25个节点。"
         "付费用户占用带宽的峰值是免费用户的4倍，\n\r是否现在充值成为付费用户？"},
        {"free, free node with room", 0, false, 0, "0", 1, 10, 1, 1, kAdmitted, 1, ""},
        {"free, full paid node", 0, false, 0, "0", 2, 200, 1, 1, kAdmitted, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free_server_lists();
        // The node's pay code follows the case: 1 marks a free node and 2 a paid one, as
        // servpay2str names them.
        add_node(1, "10.0.0.1", c.userbw, "dx", 100, static_cast<uint32_t>(c.servpay));
        Tglobal_context& ctx = *g_context;
        ctx.userType = c.user_type;
        ctx.expired = c.expired;
        // bindUnvalide carries the trial flag; with user type 0 and a flag of 1, the free trial
        // counts as running.
        ctx.bindUnvalide = c.trial;
        ctx.servpay_1 = c.servpay;
        ctx.servid = static_cast<int32_t>(c.servid);
        ctx.servip = "10.0.0.1";
        ctx.servauto = false;
        g_status_result = c.status;
        g_status_online = c.online;
        g_status_attempts = 0;
        EXPECT_EQ(test_server_over(), c.code);
        EXPECT_EQ(g_status_attempts, c.status == 1 ? 1 : 3);

        RecordedView view;
        view.answer = false;
        // try_connect_server_1 runs the check again and turns its code into a message; the
        // declining view keeps a refusal from leading to the pay page.
        EXPECT_EQ(try_connect_server_1(view), c.connect);
        const std::vector<std::string> expected = *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{};
        EXPECT_EQ(view.said, expected);
    }
}

TEST_F(ServerChoiceTest, AYesOpensThePayPageWithoutThePassword)
{
    // The user list "2" refuses the default type 1, and the view's default yes answer leads on to
    // the pay page.
    add_node(1, "10.0.0.1", "2");
    g_context->servid = 1;
    g_context->servip = "10.0.0.1";
    g_context->account = "张 三";
    g_context->password = "secret";
    RecordedView view;
    EXPECT_EQ(try_connect_server_1(view), 0);
    EXPECT_EQ(view.said.back(), "pay page");
    const std::string url = pay_page_url();
    // The account appears percent-encoded with its space as '+', and the link carries type=1 but
    // no password.
    EXPECT_TRUE(url.ends_with("outLogin.aspx?userid=%D5%C5+%C8%FD&type=1")) << url;
    EXPECT_EQ(url.find("secret"), std::string::npos);
}

TEST_F(ServerChoiceTest, TheRefusalOfAUserTypeNamesTheAdmittedTypes)
{
    // Items are split at commas with spaces ignored; an item that names no user type, such as "x",
    // is left out, and the remaining names are joined in list order.
    EXPECT_EQ(user_type_refusal("200, x,4", 1),
              "该服务器节点只允许VIP贵宾用户、企业用户登录，您是包月用户,\r\n没有权限进入该节点！请充值成为高级用户后再进入。");
    // With four names, the line break falls before the word for logging in rather than after the
    // user's own type.
    EXPECT_EQ(user_type_refusal("1,2,3,5", 0),
              "该服务器节点只允许包月用户、包季用户、包年用户、半年用户\r\n登录，您是试用用户,没有权限进入该节点！请充值成为高级用户后再进入。");
}

TEST_F(ServerChoiceTest, AnAutomaticChoiceOnOkIsStoredWithoutACheck)
{
    add_node(7, "10.0.0.7", "1", "dx|hd|sh");
    g_answers = {{"10.0.0.7", {100, 10}}};
    g_context->servauto = true;
    RecordedView view;
    // With servauto set, try_connect_server_1 picks the best node and stores it without probing
    // it, returning 0 and clearing servauto.
    EXPECT_EQ(try_connect_server_1(view), 0);
    EXPECT_EQ(g_status_attempts, 0);
    EXPECT_EQ(g_context->servname, "节点7");
    EXPECT_EQ(g_context->servid, 7);
    EXPECT_EQ(g_context->servip, "10.0.0.7");
    // Pay code 2 is stored as its text, and the parent type drops the last level of "dx|hd|sh".
    EXPECT_EQ(g_context->servpay, "付费");
    EXPECT_EQ(g_context->serverTypeParent, "dx|hd");
    EXPECT_FALSE(g_context->servauto);

    free_server_lists();
    g_context->servauto = true;
    EXPECT_EQ(try_connect_server_1(view), 0);  // nothing to choose from
    EXPECT_TRUE(view.said.front().starts_with("ask:因服务器人满无法进入，是否充值?"));
}

TEST_F(ServerChoiceTest, BeforeADialANamedNodeGetsItsAddressOnTheLine)
{
    ServerList& list = server_list();
    TSpeeding* entry = add_node(5, "10.0.1.5", "1", "dx");
    // Node 5 has one netcom and two telecom addresses; on the default telecom line, the later
    // telecom address is the one taken.
    entry->serv->ipconfig = {{"10.0.2.5", kLineNetcom, 0}, {"10.0.1.5", kLineTelecom, 0}, {"10.0.3.5", kLineTelecom, 0}};
    // Node 5 is put on the speed list directly from the telecom list.
    g_speed_list->assign(list.telecom.begin(), list.telecom.end());
    g_context->servid = 5;
    // The stored name has spaces around it, yet the named node is still taken and nothing is said.
    g_context->servname = " 节点5 ";
    g_context->servauto = false;
    g_context->servip.clear();
    RecordedView view;
    ChoiceSnapshot named = ChoiceSnapshot::take();
    EXPECT_EQ(try_connect_server(view, named), 1);
    EXPECT_EQ(named.servip, "10.0.3.5");  // the last address on the line
    EXPECT_TRUE(g_context->servip.empty());
    apply_choice(named);
    EXPECT_EQ(g_context->servip, "10.0.3.5");
    EXPECT_TRUE(view.said.empty());

    g_context->servid = 0;  // nothing chosen yet: choose now, then check
    ChoiceSnapshot automatic = ChoiceSnapshot::take();
    // The automatic path chooses and checks without touching the context, which gets node 5 only
    // from apply_choice.
    EXPECT_EQ(try_connect_server(view, automatic), 1);
    EXPECT_EQ(g_context->servid, 0);
    apply_choice(automatic);
    EXPECT_EQ(g_context->servid, 5);
}

TEST_F(ServerChoiceTest, ANodeConfirmedOnOkIsStoredButNotTwiceWithinFiveSeconds)
{
    using namespace std::chrono_literals;
    TSpeeding* entry = add_node(9, "10.0.2.9", "1", "dx|hd|sh", 100, 3);
    entry->serv->ipconfig = {{"10.0.1.9", kLineNetcom, 0}, {"10.0.2.9", kLineTelecom, 0}};
    entry->serv->areaid = 4;
    // Each call gets its time as an argument, built on a steady_clock point, so the test controls
    // the five-second window.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    struct Case {
        std::chrono::milliseconds after_start;
        ListedChoice expected;
    };
    // The 4999 ms call is too soon and does not restart the count, so the 5000 ms call is stored.
    // The 6000 ms call is then only 1000 ms after that one and is too soon again.
    const Case cases[] = {
        {0ms, ListedChoice::stored},       // never confirmed before
        {4999ms, ListedChoice::too_soon},  // within five seconds of that
        {5000ms, ListedChoice::stored},    // five seconds on
        {6000ms, ListedChoice::too_soon},  // counted from the last confirmation that went through
    };
    for (const Case& c : cases) {
        g_context->servname.clear();
        g_context->servauto = true;
        EXPECT_EQ(choose_listed_node(*entry->serv, start + c.after_start), c.expected) << c.after_start.count();
        // The choice is stored either way.
        EXPECT_EQ(g_context->servname, "节点9");
        EXPECT_FALSE(g_context->servauto);
        EXPECT_EQ(g_context->servip, "10.0.2.9");  // the address on the user's line
        EXPECT_EQ(g_context->servid, 9);
        EXPECT_EQ(g_context->servpay_1, 3);
        EXPECT_EQ(g_context->servarea, 4);
        EXPECT_EQ(g_context->serverType, "dx|hd|sh");
        EXPECT_EQ(g_context->serverTypeParent, "dx|hd");
    }
}

TEST_F(ServerChoiceTest, WhichAccountsMayHaveANodeChosenAutomatically)
{
    struct Case {
        int32_t user_type;
        uint8_t trial;
        bool expired;
        std::optional<std::string> refusal;
    };
    // The last case shows that an expired paid account is refused with the expiry message even
    // when the trial flag is set.
    const Case cases[] = {
        {0, 1, false, std::nullopt},                              // free trial running
        {0, 0, false, "免费用户试用时间已经到期，请及时充值。"},  // free trial over
        {1, 0, false, std::nullopt},                              // paid
        {1, 0, true, "您的账号已经过期，请及时充值。"},           // paid, expired
        {3, 1, true, "您的账号已经过期，请及时充值。"},
    };
    for (const Case& c : cases) {
        g_context->userType = c.user_type;
        g_context->bindUnvalide = c.trial;
        g_context->expired = c.expired;
        EXPECT_EQ(automatic_choice_refusal(), c.refusal) << c.user_type << "/" << int{c.trial} << "/" << c.expired;
        // The trial counts as over only for user type 0 with the flag cleared; any non-zero type
        // counts as paid but expired whenever the expired flag is set.
        EXPECT_EQ(is_trial_over(), c.user_type == 0 && c.trial == 0);
        EXPECT_EQ(is_paid_but_expired(), c.user_type != 0 && c.expired);
    }
}

TEST_F(ServerChoiceTest, TheChoiceOffTheWindowsThreadHoldsTheLockAndOutlivesTheLists)
{
    add_node(1, "10.0.0.1", "1", "dx|hd|sh", 100);
    add_node(2, "10.0.0.2", "1", "dx|hd|sh", 100);
    g_answers = {{"10.0.0.1", {200, 50}}, {"10.0.0.2", {100, 50}}};
    ChoiceSnapshot snapshot = ChoiceSnapshot::take();
    // choose_best_node probes with the list lock held and returns a copy of the chosen node and
    // its host. Node 2 wins with 50/100*100 = 50 against 100 for node 1.
    const std::optional<ChosenNode> best = choose_best_node(snapshot);
    EXPECT_TRUE(g_lock_held_while_probing);
    free_server_lists();
    // A copy: readable after the lists are gone (the sanitizer would see a freed node).
    ASSERT_TRUE(best);
    EXPECT_EQ(best->node.servername, "节点2");
    EXPECT_EQ(best->host, "10.0.0.2");
    g_answers.clear();
    // With the lists freed and no answers, there is no node to choose, so the result is empty.
    EXPECT_FALSE(choose_best_node(snapshot));
}

TEST_F(ServerChoiceTest, TheOkCheckProbesWithoutTheUserAndThenTellsHim)
{
    add_node(1, "10.0.0.1", "2,3");
    g_context->servid = 1;
    g_context->servip = "10.0.0.1";
    g_context->servauto = false;
    // run_ok_check probes and decides without a view; its result holds the code and a copy of the
    // node's user list for the message.
    const OkCheck checked = run_ok_check(ChoiceSnapshot::take());
    EXPECT_FALSE(checked.automatic);
    EXPECT_EQ(checked.check.code, kUserTypeRefused);
    EXPECT_EQ(checked.check.node_text, "2,3");
    // The lists may change before the result reaches the window: the refusal keeps its node text.
    free_server_lists();
    RecordedView view;
    view.answer = false;
    // finish_ok_check builds the refusal from the copied user list although the node is gone, and
    // with the declining view it returns 0.
    EXPECT_EQ(finish_ok_check(checked, view), 0);
    EXPECT_EQ(view.said, (std::vector<std::string>{"ask:该服务器节点只允许包季用户、包年用户登录，您是包月用户,\r\n没有权限进入该节点！请充值成为高级用户后再进入。"}));

    add_node(4, "10.0.0.4", "1");
    g_answers = {{"10.0.0.4", {50, 5}}};
    g_context->servauto = true;
    // With servauto set, run_ok_check chooses node 4 but leaves the context alone; finish_ok_check
    // then stores it without a message.
    const OkCheck automatic = run_ok_check(ChoiceSnapshot::take());
    EXPECT_TRUE(automatic.automatic);
    EXPECT_EQ(g_context->servid, 1) << "nothing is stored before the window takes the result";
    RecordedView quiet;
    EXPECT_EQ(finish_ok_check(automatic, quiet), 0);
    EXPECT_EQ(g_context->servid, 4);
    EXPECT_TRUE(quiet.said.empty());
}

}  // namespace
