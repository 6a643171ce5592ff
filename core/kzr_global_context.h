// The global context: the one record that holds the program's shared state.
// Windows and modules read and write its fields directly; text fields are
// written by the user-interface thread only.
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

struct Tglobal_context {
    std::string versionName;
    uint8_t versionType = 0;  // 0 = network edition (Quillon), 1 = game edition (Marsel)
    Tedition_selection serverGame;
    Tedition_selection servernet;
    Tmodules modules;
    bool servauto = false;
    std::string servname;
    int32_t servid = 0;
    std::string servip;
    std::string servpay;
    int32_t servarea = 0;
    std::string serverType;
    std::string serverTypeParent;
    std::string localnet;
    int32_t servpay_1 = 0;
    uint8_t localnet_1 = lnauto;
    std::string gameName;
    std::string gameType;
    int32_t gameId = 0;
    bool gameCustomEdit = false;
    bool gameIsdefine = false;
    std::string gameCustomName;
    std::string gameServIPs;
    bool remember = false;
    std::string account;
    std::string password;
    std::string userTypeName;
    std::string endDate;
    int32_t userType = 0;
    int32_t haveTime = 0;
    uint8_t bindUnvalide = 0;
    std::string endBind;
    bool expired = false;
    std::string lastloginserv;
    // The dial-event thread writes these four, so they are atomic.
    std::atomic<bool> serverChanged = false;
    bool dialAuto = false;
    std::atomic<bool> linkUp = false;
    int32_t dial = 0;
    std::string dialname;
    bool proxyActive = false;
    std::string localIp;
    std::string lanIp;
    bool autostart = false;
    bool autologin = false;
    bool autoaccelerate = false;
    std::string loginServer;
    std::string titleUrl;
    std::string titleMsg;
    int32_t titleIsopen = 0;
    std::string titleText;
    int32_t titleIsbind = 0;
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
