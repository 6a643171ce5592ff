// A run of the program in miniature, for the tests of what a crash leaves:
// it starts as the program does (the route journal first puts back what an
// earlier run left), and then dials a PPTP link through the dial library of
// FOLDER, which it takes as the program folder.
//   tunnel_run FOLDER dial PROTOCOL SERVER
//                              dials (1 PPTP, 2 L2TP), prints "dialled" once
//                              the dial started and "connected" once the link
//                              is up, and sleeps until it is killed
//   tunnel_run FOLDER start    starts, and ends at once
// The journal learns the tunnel processes through the program's export, as
// in the program itself.
#include "libs/kzr_dialer/kzr_dialer.h"
#include "platform/library.h"
#include "platform/private_folder.h"
#include "platform/program_folder.h"
#include "routes/route_journal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_connected = false;

void on_dial_event(uint32_t, uint32_t event, void*)
{
    if (event == KZR_GATEWAY)
        g_connected = true;
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void run_dial(int32_t protocol, const char* server)
{
    platform::Library library("libkzr_dialer.so", platform::Library::Search::program_folder_only);
    if (!library.load())
        std::exit(3);
    auto* const set_callback = BOUND_EXPORT(library, set_dial_callback);
    auto* const dial = BOUND_EXPORT(library, dial_up);
    if (!set_callback || !dial || set_callback(0, on_dial_event) != 0 || dial(protocol, "alice", "secret", server) != 0)
        std::exit(4);
    say("dialled");
    for (int tries = 0; tries < 1000 && !g_connected; ++tries)
        usleep(10000);
    if (g_connected)
        say("connected");
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::set_program_folder(argv[1]);
    route_journal().recover();
    platform::remove_stale_private_folders();
    if (std::strcmp(argv[2], "dial") == 0 && argc == 5)
        run_dial(std::atoi(argv[3]), argv[4]);
    return std::strcmp(argv[2], "start") == 0 ? 0 : 2;
}
