/*
 * Tests the WebSocket client against blocking peers on loopback that run in a thread or a child
 * process. Frames from the peer are written byte by byte, so their order and splitting are exact,
 * while the client's frames are read back with the project's own decoder. The client lives on an
 * `io_context` that moves only while `run` drives it, so its callbacks fire on the test's thread
 * and need no locks. What a peer recorded may be read once its thread has been joined.
 */
#include "platform/meeting/WebSocketClient.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <asio.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/http/WebSocket.hpp"
#include "support/ScriptedRandom.hpp"

using namespace std::chrono_literals;

namespace panelwick {
namespace {

using State = WebSocketConnection::State;

// Builds one unmasked frame, as servers send them. `first` carries the final bit and the opcode:
// 0x01 opens a split text, 0x80 ends it, 0x81 is a whole text and 0x89 a ping. Lengths above 125
// are written as 126 and two bytes, high byte first, so 200 becomes 126, 0, 200. That form reaches
// 65535, the longest payload to pass here.
std::string serverFrame(unsigned first, std::string_view payload) {
    std::string out(1, static_cast<char>(first));
    if (payload.size() <= 125) {
        out += static_cast<char>(payload.size());
    } else {
        out += static_cast<char>(126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    }
    return out + std::string(payload);
}

// A listening socket on a free loopback port, and that port.
int loopbackListener(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel choose; getsockname then tells the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// Reads a client's opening request from `fd` (its first line into `request`) and gives the
// answer: the accepted handshake, or a refusal.
std::string answerTo(int fd, bool accept, std::string& request) {
    std::string in;
    char buffer[4096];
    // Reads up to the blank line, since the request may come in pieces.
    while (in.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    request = in.substr(0, in.find("\r\n"));
    // 19 is the length of the header name with its colon and space, so `at` is where the key
    // begins. The accept value has to be computed from this key or the client would reject the
    // handshake.
    const auto at = in.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = in.substr(at, in.find("\r\n", at) - at);
    return accept ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + WebSocket::acceptKey(key) + "\r\n\r\n"
                  : "HTTP/1.1 403 Forbidden\r\n\r\n";
}

// One blocking peer on a loopback port: answers the handshake, sends `script`, then reads
// what the client sends until it closes.
class Peer {
public:
    explicit Peer(std::string script, bool accept = true) {
        // Listens before the thread starts, so `port` is valid and connectable once the
        // constructor returns.
        listener_ = loopbackListener(port);
        thread_ = std::thread([this, script = std::move(script), accept] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            // The script goes out in the same write as the handshake answer, so the client may
            // find frames right behind the head and must not lose them.
            std::string answer = answerTo(fd, accept, request) + script;
            char buffer[4096];
            (void)::write(fd, answer.data(), answer.size());
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                received.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    ~Peer() { finish(); }
    // Waits for the client to go; after this the peer's records may be read.
    void finish() {
        // Makes a second call harmless: tests call this before reading the records, and the
        // destructor calls it again. The shutdown that follows wakes a thread still waiting in
        // accept, which would otherwise block the join.
        if (!thread_.joinable()) return;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    // The client's frames, decoded as a server does.
    std::vector<WebSocket::Frame> frames() {
        // A new decoder each time, so every call decodes all received bytes from the start.
        WebSocket::Decoder decoder;
        return decoder.feed(received);
    }

    std::uint16_t port = 0;
    // Filled by the peer's thread, so they may be read only after `finish`.
    std::string request, received;

private:
    int listener_ = -1;
    std::thread thread_;
};

// `client` is given `io` and `random`, so both stay declared before it. The small cap of 64 bytes
// lets short texts go over it.
struct WebSocketClientTest : ::testing::Test {
    asio::io_context io;
    test::SeededRandom random{3};
    std::unique_ptr<WebSocketClient> client = makeLinuxWebSocketClient(io, random, {.maxMessage = 64});
    std::vector<State> states;
    std::vector<std::string> messages;
    bool ended = false;

    std::shared_ptr<WebSocketConnection> open(const std::string& address) {
        auto c = client->connect(address);
        // Set before `start`, so that the first state, `preparing`, is recorded as well.
        c->onState = [this](State s) { states.push_back(s); };
        c->start();
        return c;
    }
    void receiveAll(const std::shared_ptr<WebSocketConnection>& c) {
        // One call to `receive` delivers one result, so the handler asks again until the end is
        // reported. It holds the connection weakly; a strong pointer inside the connection's own
        // handler would keep it alive.
        c->receive([this, weak = std::weak_ptr(c)](std::optional<std::string> m, bool end) {
            if (m) messages.push_back(*m);
            ended = ended || end;
            if (auto c = weak.lock(); c && !end) receiveAll(c);
        });
    }
    // Drives the loop in short rounds until the condition holds or the rounds are used up, by
    // default 400 of 10 ms, about 4 seconds. It does not report which of the two happened, so
    // callers check the result themselves.
    template <class Until>
    void run(Until until, int rounds = 400, std::chrono::milliseconds round = 10ms) {
        for (int i = 0; i < rounds && !until(); ++i) {
            // An `io_context` that ran out of work stays stopped, and without this the next round
            // would return at once.
            io.restart();
            io.run_for(round);
        }
    }
};

TEST_F(WebSocketClientTest, MessagesPingsAndMaskedSends) {
    // A ping stands between the two halves of "Hello". Control frames may do that, and the text
    // must still be joined correctly.
    Peer peer(serverFrame(0x01, "Hel") + serverFrame(0x89, "hi") + serverFrame(0x80, "lo") + serverFrame(0x81, "two"));
    auto c = open("ws://127.0.0.1:" + std::to_string(peer.port) + "?token=&a=b");
    receiveAll(c);
    run([&] { return messages.size() == 2; });
    EXPECT_EQ(states, (std::vector<State>{State::preparing, State::ready}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Hello", "two"}));
    c->send(R"({"action":"toggle-mute"})");
    // The condition is never true, so this simply gives the pong and the sent text up to 200 ms to
    // leave before the cancel.
    run([] { return false; }, 20);
    c->cancel();
    run([&] { return states.back() == State::cancelled; });
    EXPECT_EQ(states.back(), State::cancelled);
    EXPECT_FALSE(ended);  // a cancelled connection calls no pending receive
    run([] { return false; }, 5);
    peer.finish();
    EXPECT_EQ(peer.request, "GET /?token=&a=b HTTP/1.1");
    // The ping came back as a pong with its payload, the text as a masked frame.
    auto frames = peer.frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], WebSocket::Frame(WebSocket::PongFrame{}));
    EXPECT_EQ(frames[1], WebSocket::Frame(WebSocket::TextFrame{R"({"action":"toggle-mute"})"}));
}

TEST_F(WebSocketClientTest, AMessageOverTheCapIsSkippedAndTheLinkStays) {
    // 40 and 30 bytes are each under the cap of 64 but make 70 together, so the sum over the
    // fragments has to be checked. The 200-byte text is over it in one frame. The ping between the
    // fragments must be answered even while its message is being dropped.
    Peer peer(serverFrame(0x01, std::string(40, 'a')) + serverFrame(0x89, "p") + serverFrame(0x80, std::string(30, 'b')) +
              serverFrame(0x81, std::string(200, 'c')) + serverFrame(0x81, "after"));
    auto c = open("ws://127.0.0.1:" + std::to_string(peer.port));
    receiveAll(c);
    run([&] { return !messages.empty(); });
    EXPECT_EQ(messages, std::vector<std::string>{"after"});
    EXPECT_FALSE(ended);
    EXPECT_EQ(states.back(), State::ready);
    c->cancel();
    run([&] { return states.back() == State::cancelled; });
    peer.finish();
    EXPECT_EQ(peer.frames(), std::vector<WebSocket::Frame>{WebSocket::Frame(WebSocket::PongFrame{})});
}

// The second field of statm is the resident size in pages, hence the multiplication by the page
// size.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A peer that pings as fast as it can and never reads what we send: the pongs we cannot send
// are not held beyond the limit, and the link is dropped.
TEST_F(WebSocketClientTest, APeerThatPingsAndNeverReadsIsDropped) {
    std::uint16_t port = 0;
    const int listener = loopbackListener(port);
    // Each ping is 2 + 125 = 127 bytes, so all of them make about 38 MB. Holding a pong for each
    // would pass the 32 MiB allowed below.
    constexpr int pings = 300000;
    std::atomic<int> sent{0};
    std::thread flood([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        const std::string answer = answerTo(fd, true, request);
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        // The largest pings, a batch at a time.
        std::string batch;
        for (int i = 0; i < 100; ++i) batch += serverFrame(0x89, std::string(125, 'p'));
        while (sent < pings) {
            // Once the client drops the link, send fails or comes up short, and the loop ends.
            // MSG_NOSIGNAL turns the broken connection into an error return; without it SIGPIPE
            // would end the test process.
            if (::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(batch.size())) break;
            sent += 100;
        }
        ::close(fd);
    });
    const long before = residentBytes();
    long peak = before;
    auto c = open("ws://127.0.0.1:" + std::to_string(port));
    receiveAll(c);
    run([&] {
        // Sampled before each 1 ms round, so a peak is seen even if the memory is given back
        // before the end.
        peak = std::max(peak, residentBytes());
        return ended;
    }, 3000, 1ms);
    const long grown = peak - before;
    // Joined first, so that the thread is done with the listener and `sent` has its final value.
    flood.join();
    ::close(listener);
    EXPECT_TRUE(ended);
    EXPECT_EQ(states.back(), State::failed);
    EXPECT_LT(sent.load(), pings);  // the peer was cut off before it was done
#if !defined(__SANITIZE_ADDRESS__)
    // Freed memory stays resident in a sanitizer build, so the bound is read in a plain one.
    EXPECT_LE(grown, 32L << 20) << grown;
#else
    (void)grown;
#endif
}

// Another user's process holding the port gets nothing: not the handshake, so not the token.
TEST_F(WebSocketClientTest, AListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // Two pipes from the child: `ports` brings the port it listens on, `heard` the number of bytes
    // it was sent.
    int ports[2], heard[2];
    ASSERT_EQ(::pipe(ports), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after giving up root the process may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        std::uint16_t port = 0;
        const int listener = loopbackListener(port);
        (void)::write(ports[1], &port, sizeof port);
        // The connection itself is accepted; what counts is that no byte follows on it.
        const int fd = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        ssize_t total = 0, n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += n;
        (void)::write(heard[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(ports[1]);
    ::close(heard[1]);
    std::uint16_t port = 0;
    // Waits until the child listens, since it writes the port only after that. The parent has
    // closed its own write ends, so a child that exits early gives an end of file here and not an
    // endless wait.
    ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    auto c = open("ws://127.0.0.1:" + std::to_string(port) + "?token=secret");
    run([&] { return states.size() >= 2; });
    EXPECT_EQ(states, (std::vector<State>{State::preparing, State::failed}));
    // Starts at -1, so that a read that brought nothing cannot pass for a count of 0.
    ssize_t total = -1;
    EXPECT_EQ(::read(heard[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    EXPECT_EQ(total, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ports[0]);
    ::close(heard[0]);
}

TEST_F(WebSocketClientTest, RefusedHandshakesAbsentPeersAndOtherHosts) {
    {
        // Refuses the handshake with status 403, which must end in `failed`.
        Peer peer("", false);
        open("ws://127.0.0.1:" + std::to_string(peer.port));
        run([&] { return states.size() == 2; });
        EXPECT_EQ(states, (std::vector<State>{State::preparing, State::failed}));
    }
    states.clear();
    std::uint16_t closed;
    {
        // Made and destroyed only to learn a port that was free a moment ago and has no listener
        // now.
        Peer peer("");
        closed = peer.port;
    }
    open("ws://127.0.0.1:" + std::to_string(closed));
    run([&] { return states.size() == 2; });
    // With nobody listening the state is `waiting`, kept apart from the `failed` of a peer that
    // refuses.
    EXPECT_EQ(states, (std::vector<State>{State::preparing, State::waiting}));
    // Another host, a name in place of the loopback number, TLS, and a missing port. Each fails
    // without passing through `preparing`, so no connection is begun.
    for (const char* address : {"ws://10.0.0.1:8124", "ws://localhost:8124", "wss://127.0.0.1:8124", "ws://127.0.0.1"}) {
        states.clear();
        open(address);
        run([&] { return !states.empty(); });
        EXPECT_EQ(states, std::vector<State>{State::failed}) << address;
    }
}

}  // namespace
}  // namespace panelwick
