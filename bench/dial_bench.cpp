// Times the OpenVPN module's dial: from ks_kzr_ovpn_dial to its return, then
// hangs up, RUNS times. dial.sh runs it beside bare openvpn.
//
//   dial_bench PROGRAM_FOLDER HOST USER PASSWORD RUNS
//
// Prints one line per run: "dial <milliseconds>"; exit code 1 when a dial fails.
#include "connection/ovpn_module.h"
#include "platform/program_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: dial_bench PROGRAM_FOLDER HOST USER PASSWORD RUNS\n");
        return 2;
    }
    platform::set_program_folder(std::string(argv[1]) + "/");
    Tmodule_ovpn ovpn;
    fill_ovpn_module(ovpn);
    if (ovpn.init() != 1) {
        std::fprintf(stderr, "dial_bench: the OpenVPN module is not ready\n");
        return 1;
    }
    const int runs = std::atoi(argv[5]);
    for (int run = 0; run < runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const int result = ovpn.dial(argv[3], argv[4], argv[2], 8000);
        const auto took = std::chrono::steady_clock::now() - started;
        if (result != 0) {
            std::fprintf(stderr, "dial_bench: dial %d failed; last line: %s\n", run + 1, ovpn.lastLine().c_str());
            return 1;
        }
        std::printf("dial %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        std::fflush(stdout);
        ovpn.hangup();
        // The node forgets the client at once (explicit exit notice); a short
        // pause keeps the runs apart all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}
