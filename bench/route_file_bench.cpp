// Installs one route file through kzr_netkit's add_route_by_file and prints
// the time it took. routes.sh runs it in a fresh network namespace each time.
//   route_file_bench FILE INTERFACE_ADDRESS NEXT_HOP
#include "kzr_netkit.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: route_file_bench FILE INTERFACE_ADDRESS NEXT_HOP\n");
        return 2;
    }
    int added = 0;
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    add_route_by_file(argv[1], argv[2], argv[3], 100, &added, &failed);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d %d %.6f\n", added, failed, took.count());
    return failed == 0 ? 0 : 1;
}
