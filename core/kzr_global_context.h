// The global context: the one record that holds the program's shared state.
// It belongs to the window's thread, the only one that writes its fields
// (the few that other threads write at any time are atomic). A worker works
// on a snapshot taken on the window's thread when its work starts (the node
// choice of the connect worker and of the server window's pool thread), or
// reads fields the window leaves alone while it runs (the window keeps its
// choices disabled meanwhile); its results (the chosen node and address, the
// detected line, the mode of each dial attempt, the OpenVPN driver's state)
// are handed back and stored on the window's thread.
#pragma once

#include "core/module_table.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The user's line (ISP backbone), stored as its ordinal.
enum TLocalNet : uint8_t {
    lnauto = 0,  // detect automatically
    lncnc = 1,   // China Netcom
    lntel = 2,   // China Telecom
};

// One edition's remembered choices, kept while the other edition is active.
struct Tedition_selection {
    std::string serverName;
    int32_t serverId = 0;
    std::string serverIp;
    std::string gameName;
    int32_t gameId = 0;
    uint8_t localNet_1 = lnauto;
    std::string localNet;
    int32_t dial = 0;
    std::string dialName;
    bool dialAuto = false;
};

// Who writes each group of fields, and who reads it. "user.ini" means the
// account's settings file (load and save); the user-interface thread does
// both.
struct Tglobal_context {
    // The active edition: version.ini at start-up and the main window's edition
    // switch write them; every part reads them.
    std::string versionName;
    uint8_t versionType = 0;  // 0 = network edition (Quillon), 1 = game edition (Marsel)
    // Each edition's remembered choices, swapped in and out by the edition
    // switch and kept in user.ini.
    Tedition_selection serverGame;
    Tedition_selection servernet;
    // Filled at start-up; the dial-mode window and the controller's driver
    // check rewrite the OpenVPN status. The controller and windows read it.
    Tmodules modules;
    // The chosen node: the server window and its choice rules, and user.ini,
    // write it; the controller, the route policy and the main window read it.
    bool servauto = false;
    std::string servname;
    int32_t servid = 0;
    std::string servip;
    std::string servpay;
    int32_t servarea = 0;
    std::string serverType;
    std::string serverTypeParent;
    // The user's line: the line window, line detection and user.ini write it;
    // the server rules and the route policy read it.
    std::string localnet;
    int32_t servpay_1 = 0;
    uint8_t localnet_1 = lnauto;
    // The chosen game: the game window and the custom-game editor write it;
    // the route policy and the controller read it.
    std::string gameName;
    std::string gameType;
    int32_t gameId = 0;
    bool gameCustomEdit = false;
    bool gameIsdefine = false;
    std::string gameCustomName;
    std::string gameServIPs;
    // The account: the login window and user.ini write it; the requests read it.
    bool remember = false;
    std::string account;
    std::string password;
    // The account's standing from the accepted login reply; the server rules,
    // the controller and the main window read it.
    std::string userTypeName;
    std::string endDate;
    int32_t userType = 0;
    int32_t haveTime = 0;
    uint8_t bindUnvalide = 0;
    std::string endBind;
    bool expired = false;
    std::string lastloginserv;
    // The server window sets it when the node changes; the controller clears it
    // from its worker thread, so it is atomic.
    std::atomic<bool> serverChanged = false;
    // The dial mode: the dial-mode window, the dial sequence (handed back from
    // the connection worker) and user.ini write it; the controller reads it,
    // and its timers leave it alone while a worker runs.
    bool dialAuto = false;
    int32_t dial = 0;
    std::string dialname;
    // The server relay box (user.ini).
    bool proxyActive = false;
    // This client's addresses: the first requests at start-up and the login.
    std::string localIp;
    std::string lanIp;
    // The settings and login windows write them; the main window's first show
    // reads them.
    bool autostart = false;
    bool autologin = false;
    bool autoaccelerate = false;
    // The validation server of the session: discovery and the login write it;
    // every later request reads it.
    std::string loginServer;
    // The title message of the server-list unit, shown by the main window.
    std::string titleUrl;
    std::string titleMsg;
    int32_t titleIsopen = 0;
    std::string titleText;
    int32_t titleIsbind = 0;
    // The link's byte totals, kept by the traffic monitor on the dial
    // library's thread and shown through it.
    std::atomic<uint32_t> trafficUp = 0;
    std::atomic<uint32_t> trafficDown = 0;
};

// One probe target of the speed test. The speed list, shared by the server and
// main windows, points at entries that the server list owns.
struct TSpeeding;

extern Tglobal_context* g_context;
extern std::vector<TSpeeding*>* g_speed_list;

// Unit initialisation and finalisation of the context: a fresh, zero-filled
// record and an empty speed list, and their release.
void kzr_global_context_init();
void kzr_global_context_free();
