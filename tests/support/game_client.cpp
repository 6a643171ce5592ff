// A game's program as the journey's client runs it:
//   game_client ADDRESS PORT
// connects to its server over TCP (the only kind of socket whose remote end
// the kernel lists before any answer), sends one line, prints "connected"
// once the connection stands and sleeps until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: game_client ADDRESS PORT\n");
        return 2;
    }
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (descriptor < 0 || inet_pton(AF_INET, argv[1], &server.sin_addr) != 1
        || connect(descriptor, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0
        || send(descriptor, "hello\n", 6, MSG_NOSIGNAL) != 6) {
        std::perror("game_client");
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
