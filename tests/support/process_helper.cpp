// A small program the process tests start under names of their own.
//   process_helper wait         sleeps until it is ended
//   process_helper kill NAME    ends every process named NAME but itself;
//                               exits 10 when it ended one, 11 when none
//   process_helper end NAME     ends every process named NAME, itself included
//   process_helper tell         as wait, and writes "helper ended on SIGTERM"
//                               when SIGTERM ends it
//   process_helper start MODE   starts "process_helper tell" from a thread that
//                               ends at once (as a dial worker does), ending
//                               with this program when MODE is "ending" or
//                               outliving it when "plain"; prints
//                               "helper PID" and sleeps until it is ended
#include "core/process_end.h"
#include "platform/process.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// The helper tells how it ended itself: whoever started it may have reaped it
// before the test could see its status.
void tell_sigterm(int)
{
    static const char told[] = "helper ended on SIGTERM\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, told, sizeof told - 1);
    _exit(0);
}

[[noreturn]] void start_helper_and_wait(const char* self, bool end_with_program)
{
    std::optional<int> helper;
    std::thread([&] { helper = platform::spawn_detached(self, {"tell"}, {.end_with_program = end_with_program}); }).join();
    std::printf("helper %d\n", helper.value_or(-1));
    std::fflush(stdout);
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        for (;;)
            pause();
    }
    if (argc == 2 && std::strcmp(argv[1], "tell") == 0) {
        std::signal(SIGTERM, tell_sigterm);
        for (;;)
            pause();
    }
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0)
        return kill_process_by_name(argv[2], platform::own_process_id()) ? 10 : 11;
    if (argc == 3 && std::strcmp(argv[1], "start") == 0)
        start_helper_and_wait(argv[0], std::strcmp(argv[2], "ending") == 0);
    if (argc == 3 && std::strcmp(argv[1], "end") == 0)
        end_every_process_named(argv[2]);
    return 2;
}
