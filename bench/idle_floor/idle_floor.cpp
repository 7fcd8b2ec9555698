// The floor under the idle agent's heartbeats: a plain program that accepts plain TCP
// connections on loopback and, on each whole second, writes the agent's 22-byte heartbeat
// frame to each one, and does nothing else. What it costs is what waking once a second and
// sending those bytes costs on this machine.
//
// Usage: panelwick_idle_floor <port> <connections>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <port> <connections>\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int wanted = std::atoi(argv[2]);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
        std::perror("listen");
        return 1;
    }
    std::vector<int> peers;
    while (static_cast<int>(peers.size()) < wanted) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) peers.push_back(peer);
        else if (errno != EINTR) return 1;
    }
    constexpr std::string_view frame = "\x81\x14{\"type\":\"heartbeat\"}";
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    next.tv_nsec = 0;
    for (;;) {
        ++next.tv_sec;
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        for (const int peer : peers)
            if (::send(peer, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN) return 0;
    }
}
