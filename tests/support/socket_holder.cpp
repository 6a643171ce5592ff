// A program that holds connections for the socket-listing tests:
//   socket_holder ADDRESS PORT [dual-stack]
// connects a UDP socket to 203.0.113.9:3724 (a UDP connect sends nothing) and
// a TCP socket to ADDRESS:PORT, prints "ready" and sleeps until it is ended.
// With "dual-stack" it also connects an IPv6 UDP socket to the IPv4 address
// 198.51.100.4, port 27015, as ::ffff:198.51.100.4.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool connect_socket(int type, const char* address, int port)
{
    const int descriptor = socket(AF_INET, type, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (descriptor < 0 || inet_pton(AF_INET, address, &remote.sin_addr) != 1)
        return false;
    return connect(descriptor, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
}

bool connect_dual_stack_socket()
{
    const int descriptor = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 remote{};
    remote.sin6_family = AF_INET6;
    remote.sin6_port = htons(27015);
    if (descriptor < 0 || inet_pton(AF_INET6, "::ffff:198.51.100.4", &remote.sin6_addr) != 1)
        return false;
    return connect(descriptor, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool dual_stack = argc == 4 && std::strcmp(argv[3], "dual-stack") == 0;
    if (argc != 3 && !dual_stack) {
        std::fprintf(stderr, "usage: socket_holder ADDRESS PORT [dual-stack]\n");
        return 2;
    }
    if (!connect_socket(SOCK_DGRAM, "203.0.113.9", 3724) || !connect_socket(SOCK_STREAM, argv[1], std::atoi(argv[2]))) {
        std::perror("socket_holder");
        return 1;
    }
    if (dual_stack && !connect_dual_stack_socket()) {
        std::perror("socket_holder (dual-stack)");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
