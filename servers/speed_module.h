// The UDP speed-test module: its entry of the module table and its operations.
// Each operation runs on the caller's thread, with a UDP endpoint of its own,
// and blocks until it is done (at most about two seconds).
#pragma once

#include "core/module_table.h"
#include "servers/speeding.h"

#include <cstdint>
#include <string>
#include <vector>

// One target of the echo test; `time` is the round trip in ms, 1000 = no answer.
struct TEchoEntry {
    std::string host;
    uint32_t time = 1000;
};

void fill_speed_module(Tmodule_speed& entry);

// Echo test: one echo probe to port 1011 of every host, replies collected for
// at most one second. 1 when the run ended normally, 0 on an error.
int ks_kzr_speed_test(std::vector<TEchoEntry>& entries);

// Probes every entry (a long probe whose id is the entry's index) and collects
// the replies for one second; then probes once more, for one more second, the
// entries with lsSpeed that have not answered. Fills totalTime, effectTime and
// the statistics the entries point at (which must not be null). Always 1.
// A delay runs from the moment its probe left to the moment the reply reached
// the socket, on the steady clock; every reply counts, but an entry's delay
// is that of the first reply to the newest of its probes that was answered.
int ks_kzr_speed_speeding(std::vector<TSpeeding*>& list);

// One long probe to host:port, one second for the reply. Fills `stat` (the
// reply's record when it carries one, and the round trip in `time`) and
// returns the reply's status byte, 0 when no reply came.
int ks_kzr_common_getstat1(const std::string& host, int32_t port, Tserv_stat* stat);
