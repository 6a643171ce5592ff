// Records of the UDP speed test.
#pragma once

#include <cstdint>
#include <string>

struct Tserver_v1;

// Per-node statistics; also the payload of every status probe (20 bytes on the wire).
struct Tserv_stat {
    uint32_t id = 0;
    double datetime = 0;
    uint32_t online = 0;
    uint32_t time = 0;
};

// One probe target: one address of one node.
struct TSpeeding {
    std::string host;
    int32_t port = 53;
    bool lsSpeed = false;
    uint32_t totalTime = 0;
    uint32_t effectTime = 0;
    Tserv_stat* stat = nullptr;  // not owned
    Tserver_v1* serv = nullptr;  // not owned
};
