/*
 * Checks the lookup that turns the two ends of a loopback TCP connection into the uid owning the
 * far socket. The first two tests build raw sockets, read both endpoints from the accepted
 * descriptor and hand them to tcpPeerUser, first for the test's own user and then for a forked
 * child running as another one. The last test asks the same question through a Connection, inside
 * the admit callback of a real listener.
 */
#include "platform/linux/pairing/PeerUser.hpp"

#include <arpa/inet.h>
#include <asio.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace panelwick {
namespace {

IPv4Endpoint nameOf(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (peer)
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
    else
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

// A listening socket on 127.0.0.1 and a free port.
struct RawListener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and port() has to ask the kernel for it
    // afterwards.
    RawListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
    }
    ~RawListener() { ::close(fd); }
    std::uint16_t port() const { return nameOf(fd, false).port; }
};

// The caller owns the descriptor returned; -1 means no connection. The kernel completes the
// connect from the listen backlog, so one thread can connect first and accept later.
int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(PeerUser, FindsTheOwnerOfOurOwnLoopbackPeer) {
    RawListener listener;
    int client = connectTo(listener.port());
    ASSERT_GE(client, 0);
    int server = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(server, 0);
    auto local = nameOf(server, false);
    auto remote = nameOf(server, true);
    // Seen from the accepted socket, the remote end is the client socket, which this same process
    // opened.
    EXPECT_EQ(tcpPeerUser(local, remote), ::getuid());

    // No socket has these ends, and text that is no address is no lookup.
    EXPECT_EQ(tcpPeerUser(local, {remote.address, static_cast<std::uint16_t>(remote.port ^ 1)}), std::nullopt);
    EXPECT_EQ(tcpPeerUser({"127.0.0.1", 1}, {"127.0.0.1", 2}), std::nullopt);
    // The ports are those of the live connection, so the host name alone must make the lookup
    // fail.
    EXPECT_EQ(tcpPeerUser({"localhost", local.port}, remote), std::nullopt);
    ::close(server);
    ::close(client);
}

TEST(PeerUser, TellsAnotherUsersPeerApart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    constexpr uid_t nobody = 65534;
    RawListener listener;
    // The child writes to this pipe once it is connected, so the parent's accept finds a
    // connection waiting.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The group goes first: after setuid the child would lack the right to change it. _exit
        // skips the exit handlers inherited from the test process, and each code names the step
        // that failed.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        int fd = connectTo(listener.port());
        if (fd < 0) ::_exit(3);
        char byte = 'x';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        ::read(fd, &byte, 1);  // holds the connection until the parent is done
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its write end, so a child that dies early yields 0 here instead of a
    // hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    int server = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(server, 0);
    EXPECT_EQ(tcpPeerUser(nameOf(server, false), nameOf(server, true)), nobody);
    ::close(server);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PeerUser, ConnectionsOfTheTransportAnswerWithIt) {
    asio::io_context context;
    auto transport = makeLinuxTransport(context);
    std::optional<uid_t> seen;
    // Kept apart from `seen`, because an empty `seen` could mean either that admit never ran or
    // that it found no user.
    bool asked = false;
    ListenOptions options{.address = "127.0.0.1"};
    options.admit = [&](const Connection& c) {
        asked = true;
        seen = c.peerUser();
        return false;
    };
    auto listener = transport->listen(std::move(options));
    int client = connectTo(listener->port());
    ASSERT_GE(client, 0);
    auto limit = std::chrono::steady_clock::now() + 3s;
    while (!asked && std::chrono::steady_clock::now() < limit) context.run_for(5ms);
    ::close(client);
    EXPECT_TRUE(asked);
    EXPECT_EQ(seen, ::getuid());
}

}  // namespace
}  // namespace panelwick
