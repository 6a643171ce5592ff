// The service's nodes: node records with their addresses, the server-type
// catalogue, and the lists the edition load builds from them.
#pragma once

#include "servers/speeding.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Line codes of a node address.
enum : int32_t { kLineNetcom = 1,
                 kLineTelecom = 2,
                 kLineEither = 3 };

struct Tserver_ip {
    std::string ip;
    int32_t net = 0;
    int32_t IPv6 = 0;
};

// One node (VPN server).
struct Tserver_v1 {
    uint32_t areaid = 0;
    uint32_t serverid = 0;
    std::string servername;
    bool charge = false;
    uint32_t maxonline = 0;
    uint32_t product = 0;
    std::vector<Tserver_ip> ipconfig;
    Tserv_stat stat;
    // When the user last confirmed this node in the server window; zero after loading.
    std::chrono::steady_clock::time_point lasttime{};
    uint32_t pay = 0;  // 1 free, 2 paid, 3 VIP
    double paramvalue1 = 0;
    int32_t paramvalue2 = 0;
    std::string userbw;      // at most 64 bytes
    std::string serverType;  // at most 32 bytes
};

struct Tserver_type {
    std::string id;    // at most 32 bytes
    std::string name;  // at most 64 bytes
    std::string pid;   // at most 32 bytes
    int32_t level = 0;
};

// The node lists of the edition in use, the lists of probe entries made from
// them by line, and the server-type catalogue.
struct ServerList {
    std::vector<std::unique_ptr<Tserver_v1>> nodes;
    std::vector<std::unique_ptr<TSpeeding>> entries;  // owns the entries of the three line lists
    std::vector<TSpeeding*> netcom;                   // addresses on line 1
    std::vector<TSpeeding*> telecom;                  // addresses on line 2
    std::vector<TSpeeding*> other_line;               // every other address
    std::vector<Tserver_type> types;
    std::vector<TSpeeding*> selection;  // the entries of the type the server window shows
    // Guards the node and entry lists. Everything that changes them takes it
    // (on the user-interface thread), and so does every reader on another
    // thread: the best-node choice and the check of a chosen node, which the
    // server window runs on a worker and the connection controller on its
    // dial thread. Readers on the user-interface thread need not take it, as
    // nothing else changes the lists.
    std::mutex lock;
    // Called when the entries are about to be freed, so nobody keeps a pointer to one.
    std::function<void()> on_entries_freed;
};

ServerList& server_list();

// Cache files of the lists, in the program folder.
std::string server_cache_path(const std::string& name);

// The start-up fetch: the "net" node list, then (only if that worked) the
// "game" list, then the server types, which are parsed into the type list.
// Nothing is retried; a failed fetch keeps the previous cache file.
void init_server();
bool init_getserver_v1();

// Loads the node list of the edition in use from its cache file and sorts its
// addresses into the line lists; rebuilds the speed list when the line is known.
// Returns false (lists empty) when the file cannot be parsed.
bool switchServerMsg();

// Frees the nodes and their entries and empties every list made from them.
void free_server_lists();

// The speed list: the entries of the user's line, then those of the other
// lines, their counters and delay reset.
void getSpeedList();

// The line list of a line (lncnc, lntel); nullptr for lnauto.
std::vector<TSpeeding*>* line_list(uint8_t line);

// 1 when one comma-separated item of `servertype`, trimmed of blanks, equals `userType`.
int checkUserTypeServer(const std::string& userType, const std::string& servertype);
// The pay-type text of `pay`; other values leave `text` unchanged.
void servpay2str(uint32_t pay, std::string& text);
// The user-type text of a `userType` code; other codes leave `text` unchanged.
void returnServerType(int32_t userType, std::string& text);
// The id up to its last "|"; empty without one.
std::string getServerTypeParent(const std::string& id);
// The first address of `node` on `line` or on either line; `address` unchanged when none.
void address_for_line(const Tserver_v1& node, int32_t line, std::string& address);

// Fetches the title message for the account and stores it in the context.
bool fetch_title_message();
