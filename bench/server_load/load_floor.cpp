// The floor of a broadcast: the least a WebSocket server can do. It answers every upgrade with a
// fixed 101 head and the state frame, and when a session sends anything it writes the same frame
// bytes to every session in a plain loop of send() calls: no encoding, no queue, no event loop
// work per session. What a broadcast costs here is the kernel's own cost of the copies. Prints
// its port, then serves until SIGTERM or SIGINT.
//
//   panelwick_load_floor STATE.json

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/http/WebSocket.hpp"

namespace {

volatile std::sig_atomic_t stopping = 0;

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: panelwick_load_floor STATE.json\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string frame = panelwick::WebSocket::encode(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1024) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    std::map<int, std::string> waiting;  // connections before their request's end
    std::vector<int> sessions;
    std::vector<epoll_event> ready(256);
    char chunk[65536];
    while (!stopping) {
        const int count = ::epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 500);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                event.data.fd = client;
                ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &event);
                waiting[client];
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                ::close(fd);
                waiting.erase(fd);
                std::erase(sessions, fd);
                continue;
            }
            if (auto it = waiting.find(fd); it != waiting.end()) {
                it->second.append(chunk, static_cast<std::size_t>(n));
                if (it->second.find("\r\n\r\n") == std::string::npos) continue;
                waiting.erase(it);
                sendAll(fd, head);
                sendAll(fd, frame);
                sessions.push_back(fd);
                continue;
            }
            for (int session : sessions) sendAll(session, frame);  // the loop the floor is made of
        }
    }
    return 0;
}
