// A stand-in for the OpenVPN client library, loaded by the OpenVPN module
// under the real library's file name. The test says how it behaves and reads
// back how the module called it, through the control record it exports.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakeOvpnControl {
    std::mutex mutex;
    std::condition_variable changed;

    // How it behaves.
    int adapter_ready_result = 0;     // what ksfun11 returns
    std::vector<std::string> output;  // lines the client "prints" when it runs
    bool ends_by_itself = false;      // else it runs until ksfun5
    int address_result = -1;          // ksfun7
    uint32_t address = 0;
    int gateway_result = -1;  // ksfun12
    std::string gateway;

    // How it was called.
    std::map<std::string, int> calls;
    std::vector<std::string> adapters;  // every ksserverfun4 argument
    int last_index = -2;                // ksfun2
    std::vector<std::string> lines;     // ksfun2, up to its null entry
    bool lines_null_terminated = false;
    std::string user;  // ksfun3
    std::string password;
    int argument_count = 0;  // ksfun1
    std::vector<std::string> arguments;
    bool same_arguments = false;
    std::vector<bool> handler_history;  // ksfun9: true = set, false = removed
    bool running = false;
    int overlapping_runs = 0;  // ksfun1 calls made while another one ran

    // Back to the defaults, nothing recorded; defined here, so that the
    // test and the stand-in share it.
    void reset();
};

inline void FakeOvpnControl::reset()
{
    std::lock_guard lock(mutex);
    adapter_ready_result = 0;
    output.clear();
    ends_by_itself = false;
    address_result = -1;
    address = 0;
    gateway_result = -1;
    gateway.clear();
    calls.clear();
    adapters.clear();
    last_index = -2;
    lines.clear();
    lines_null_terminated = false;
    user.clear();
    password.clear();
    argument_count = 0;
    arguments.clear();
    same_arguments = false;
    handler_history.clear();
    overlapping_runs = 0;
}

extern "C" FakeOvpnControl* fake_ovpn_control();
