// A program that holds connections for the socket-listing tests:
//   socket_holder ADDRESS PORT
// connects a UDP socket to 203.0.113.9:3724 (a UDP connect sends nothing) and
// a TCP socket to ADDRESS:PORT, prints "ready" and sleeps until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: socket_holder ADDRESS PORT\n");
        return 2;
    }
    if (!connect_socket(SOCK_DGRAM, "203.0.113.9", 3724) || !connect_socket(SOCK_STREAM, argv[1], std::atoi(argv[2]))) {
        std::perror("socket_holder");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
