// The main of the route suite, which routes.sh runs inside the namespaces it
// made. The suite changes routes, so it runs only when its first argument
// names the network namespace it is in (--netns=/run/netns/NAME): run in the
// machine's own namespace, or by hand, it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

bool inside(const char* argument)
{
    constexpr const char* prefix = "--netns=";
    if (!argument || std::strncmp(argument, prefix, std::strlen(prefix)) != 0)
        return false;
    struct stat named {};
    struct stat own {};
    return stat(argument + std::strlen(prefix), &named) == 0 && stat("/proc/self/ns/net", &own) == 0 && named.st_dev == own.st_dev
        && named.st_ino == own.st_ino;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !inside(argv[1])) {
        std::fprintf(stderr, "the route suite runs only inside the namespaces that routes.sh makes\n");
        return 1;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
