// One sweep of ks_kzr_speed_speeding over the addresses of a file (one dotted
// address a line), as the server window runs it before choosing a node.
// Prints the sweep's duration, then one line per address: the address, the
// measured delay in ms (1000 = no answer) and the replies counted.
//
//   speed_sweep_bench ADDRESS_FILE [--listed]
//
// --listed sets lsSpeed on every entry, so silent ones are probed a second time.
#include "servers/server_list.h"
#include "servers/speed_module.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const bool listed = argc == 3 && std::strcmp(argv[2], "--listed") == 0;
    std::ifstream file(argc >= 2 ? argv[1] : "");
    if (!file || argc > 3 || (argc == 3 && !listed)) {
        std::fprintf(stderr, "usage: speed_sweep_bench ADDRESS_FILE [--listed]\n");
        return 2;
    }
    std::deque<Tserver_v1> nodes;
    std::deque<TSpeeding> entries;
    std::vector<TSpeeding*> list;
    for (std::string address; std::getline(file, address);) {
        if (address.empty())
            continue;
        TSpeeding& entry = entries.emplace_back();
        entry.host = address;
        entry.lsSpeed = listed;
        entry.serv = &nodes.emplace_back();
        entry.stat = &entry.serv->stat;
        list.push_back(&entry);
    }

    const auto start = std::chrono::steady_clock::now();
    ks_kzr_speed_speeding(list);
    const std::chrono::duration<double> sweep = std::chrono::steady_clock::now() - start;

    std::printf("sweep %.4f\n", sweep.count());
    for (const TSpeeding* entry : list)
        std::printf("%s %u %u\n", entry->host.c_str(), entry->stat->time, entry->effectTime);
    return 0;
}
