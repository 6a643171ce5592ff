// A small program the process tests start under names of their own.
//   process_helper wait         sleeps until it is ended
//   process_helper kill NAME    ends every process named NAME but itself;
//                               exits 10 when it ended one, 11 when none
//   process_helper end NAME     ends every process named NAME, itself included
#include "core/process_end.h"
#include "platform/process.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        for (;;)
            pause();
    }
    if (argc == 3 && std::strcmp(argv[1], "kill") == 0)
        return kill_process_by_name(argv[2], platform::own_process_id()) ? 10 : 11;
    if (argc == 3 && std::strcmp(argv[1], "end") == 0)
        end_every_process_named(argv[2]);
    return 2;
}
