/*
 * Exercises the Linux transport over real loopback sockets, then a fake transport with the same
 * listener and connection interface. The test thread is both server and client: runUntil runs the
 * asio context in short slices and between them evaluates a condition that usually pumps the
 * non-blocking Client. Nothing on the server side advances unless that loop runs. The fixture's
 * listen() collects accepted connections and the reasons given to onClose, which the tests then
 * inspect. The TLS tests add a blocking OpenSSL client, which needs its own thread because the
 * server runs on the test's.
 */
#include "platform/pairing/Transport.hpp"

#include <arpa/inet.h>
#include <asio.hpp>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/common/TlsCredentials.hpp"
#include "support/fakes/FakeTransport.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TestIdentity.hpp"

using namespace std::chrono_literals;

namespace panelwick {
namespace {

using test::FakeTransport;
using test::ManualScheduler;

// A plain blocking client socket on loopback, read without blocking.
class Client {
public:
    explicit Client(std::uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The buffer is set before connect because TCP settles its window scaling during the
        // handshake. A small one makes unread data pile up on the server's side soon.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    std::uint16_t localPort() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    // Blocks until everything is handed to the kernel, and gives up quietly on an error, since
    // some tests write to a server that is closing. MSG_NOSIGNAL keeps such a write from raising
    // SIGPIPE.
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void endWriting() { ::shutdown(fd_, SHUT_WR); }
    // Reads what has arrived; notes the end or a reset.
    void pump() {
        char buffer[65536];
        for (;;) {
            // Loops until the kernel has nothing more, so one call takes in all that has arrived.
            // EAGAIN only means "nothing yet" and sets no flag.
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) ended = true;
            if (n < 0 && errno != EAGAIN) reset = true;
            return;
        }
    }
    std::string received;
    // Both flags stay set once raised: `ended` is an orderly end of the server's stream, `reset`
    // any other receive error.
    bool ended = false;
    bool reset = false;

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The context is declared before the transport built on it, so it is constructed first and
// destroyed after it.
struct TransportTest : ::testing::Test {
    asio::io_context context;
    std::unique_ptr<Transport> transport = makeLinuxTransport(context);
    std::vector<std::shared_ptr<Connection>> accepted;
    std::vector<std::error_code> closes;

    // Runs the main loop until `done` holds, for three seconds at most.
    template <class Pred>
    bool runUntil(Pred done, std::chrono::milliseconds limit = 3s) {
        // Without the guard, a context with no pending work would stop, and later run_for calls
        // would return at once without a restart.
        auto guard = asio::make_work_guard(context);
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            // The condition is tested before the clock, so one that already holds succeeds
            // whatever the limit.
            if (std::chrono::steady_clock::now() >= end) return false;
            context.run_for(2ms);
        }
        return true;
    }
    void runFor(std::chrono::milliseconds time) {
        // The condition never holds, so the loop runs for the full time; the false that comes back
        // is expected.
        runUntil([] { return false; }, time);
    }

    // A loopback listener on a free port that keeps what it accepts; `setup` wires each connection.
    std::unique_ptr<Listener> listen(std::function<void(Connection&)> setup, ConnectionLimits limits = {},
                                     std::shared_ptr<const TlsCredentials> identity = nullptr) {
        ListenOptions options;
        options.address = "127.0.0.1";
        options.identity = std::move(identity);
        options.limits = limits;
        // The callbacks are set before start(), so no data or close can arrive while they are
        // missing. An empty `setup` is allowed and leaves the connection without a data handler.
        options.onConnection = [this, setup](std::shared_ptr<Connection> connection) {
            connection->onClose = [this](std::error_code why) { closes.push_back(why); };
            if (setup) setup(*connection);
            connection->start();
            accepted.push_back(std::move(connection));
        };
        return transport->listen(std::move(options));
    }

    static void echo(Connection& c) {
        // The connection stores this callback itself, so it captures a plain reference; a shared
        // pointer would make the connection keep itself alive.
        c.onData = [&c](std::string_view bytes) { c.send(std::string(bytes)); };
    }
};

TEST_F(TransportTest, AcceptsAndEchoesAndKnowsBothEnds) {
    auto listener = listen(echo);
    // The options asked for no port, so this must be the one the system chose.
    ASSERT_NE(listener->port(), 0);
    Client client(listener->port());
    ASSERT_TRUE(client.connected());
    client.send("hello");
    ASSERT_TRUE(runUntil([&] {
        client.pump();
        return client.received == "hello";
    }));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0]->peer(), (IPv4Endpoint{"127.0.0.1", client.localPort()}));
    EXPECT_EQ(accepted[0]->local(), (IPv4Endpoint{"127.0.0.1", listener->port()}));
    EXPECT_TRUE(accepted[0]->isOpen());
}

TEST_F(TransportTest, ListeningFailuresThrowWithTheSystemsWords) {
    auto first = listen(echo);
    // Uses the port the first listener was given, which is still held because `first` is alive.
    ListenOptions same{.address = "127.0.0.1", .port = first->port()};
    try {
        transport->listen(same);
        FAIL() << "a second bind of the port worked";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::address_in_use);
        // An exact match: what() must carry the system's message with no prefix in front of it.
        EXPECT_STREQ(error.what(), "Address already in use");
    }
    // An IPv6 address, a host name, a three-part address and an empty one: each must be refused
    // instead of being resolved or completed.
    for (const char* address : {"::1", "localhost", "127.0.0", ""}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(transport->listen({.address = address}), std::system_error);
    }
    EXPECT_THROW(transport->listen({.address = "192.0.2.1"}), std::system_error);  // not ours
}

TEST_F(TransportTest, ARefusedPeerIsClosedUnanswered) {
    int asked = 0;
    ListenOptions options{.address = "127.0.0.1"};
    options.admit = [&](const Connection& c) {
        ++asked;
        EXPECT_EQ(c.peer().address, "127.0.0.1");
        return false;
    };
    options.onConnection = [&](std::shared_ptr<Connection> c) { accepted.push_back(c); };
    auto listener = transport->listen(std::move(options));
    Client client(listener->port());
    client.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(runUntil([&] {
        client.pump();
        // Either ending will do: the request may still lie unread when the server closes, and the
        // kernel then sends a reset instead of an orderly end.
        return client.ended || client.reset;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(client.received, "");
}

TEST_F(TransportTest, CloseSendsEverythingQueuedFirst) {
    // 4 MiB, or 4194304 bytes, is far more than the client's small receive buffer takes, so
    // close() is called with data still queued. With "end" the client must count 4194307.
    const std::string big(4 << 20, 'z');
    auto listener = listen([&](Connection& c) {
        c.onData = [&c, &big](std::string_view) {
            c.send(big);
            c.send("end");
            c.close();
            c.send("ignored after close");
            // The connection counts as closed for its user right away, although its queue is still
            // being written.
            EXPECT_FALSE(c.isOpen());
        };
    });
    Client client(listener->port(), 4096);
    client.send("go");
    runFor(50ms);  // the reader is slow to start: most of the answer is still queued
    ASSERT_TRUE(runUntil([&] {
        client.pump();
        return client.ended || client.reset;
    }));
    EXPECT_TRUE(client.ended);
    EXPECT_FALSE(client.reset);
    EXPECT_EQ(client.received.size(), big.size() + 3);
    EXPECT_EQ(client.received.substr(big.size()), "end");
    EXPECT_TRUE(closes.empty());  // waiting for the peer to end its side too
    ::shutdown(client.fd(), SHUT_WR);
    // Only when the client ends its side as well is the close reported, and with an empty error
    // code, meaning an orderly end.
    ASSERT_TRUE(runUntil([&] { return closes.size() == 1; }));
    EXPECT_FALSE(closes[0]);
}

TEST_F(TransportTest, SharedBytesGoOutAtOnceOrWaitHeldUntilTaken) {
    auto listener = listen(nullptr);
    Client reading(listener->port());
    Client stalled(listener->port(), 4096);
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 2; }));
    // Accept order is the connect order here: one listener, one thread.
    Connection& fast = *accepted[0];
    // The two server ends are set up alike; only their clients differ, by receive buffer and by
    // how soon they are read.
    Connection& slow = *accepted[1];

    // A small frame to an idle connection is taken by the system inside send(): nothing waits.
    const auto small = std::make_shared<const std::string>(std::string(2000, 's'));
    fast.send(small);
    slow.send(small);
    // The loop has not run since the sends, so zero here shows that the bytes left inside send()
    // and not in a later write.
    EXPECT_EQ(fast.queuedBytes(), 0u);
    EXPECT_EQ(slow.queuedBytes(), 0u);

    // A frame larger than the peer takes waits, held (not copied), and drains as it reads.
    const auto big = std::make_shared<const std::string>(std::string(8 << 20, 'b'));
    slow.send(big);
    slow.send(small);
    EXPECT_GT(slow.queuedBytes(), 0u);
    // One owner is this test and at least one more is the queue, which shares the string.
    EXPECT_GE(big.use_count(), 2);
    ASSERT_TRUE(runUntil([&] {
        reading.pump();
        stalled.pump();
        // 2000 + 8388608 + 2000 = 8392608 bytes. The longer limit allows for the many small steps
        // a 4096-byte receive buffer forces.
        return stalled.received.size() == 2000 + big->size() + 2000;
    }, 10s));
    EXPECT_EQ(slow.queuedBytes(), 0u);
    EXPECT_EQ(big.use_count(), 1);
    // Cutting the big frame out from behind the first small one also proves that the order of the
    // sends was kept.
    EXPECT_EQ(stalled.received.substr(2000, big->size()), *big);
    EXPECT_EQ(reading.received, *small);

    // Dropped at once, a connection lets go of what waited.
    slow.send(big);
    slow.send(big);
    slow.abort();
    // Checked without running the loop: abort() itself must empty the queue and release both
    // references to the string.
    EXPECT_EQ(slow.queuedBytes(), 0u);
    EXPECT_EQ(big.use_count(), 1);
}

TEST_F(TransportTest, UnreadInputDoesNotCostThePeerItsAnswer) {
    // A request with a body nobody reads: closing over unread input would reset the connection.
    // With an answer the close waits for its write; without one it begins inside onData.
    for (std::string answer : {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", ""}) {
        SCOPED_TRACE(answer);
        auto listener = listen([answer](Connection& c) {
            c.onData = [&c, answer](std::string_view) {
                // The body can arrive in several pieces. The first call answers and closes, so
                // later ones must not answer again.
                if (!c.isOpen()) return;
                c.send(answer);
                c.close();
            };
        });
        Client client(listener->port());
        // The 300000-byte body makes it likely that input is still arriving when the server
        // closes.
        client.send("GET /app.js HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b'));
        ASSERT_TRUE(runUntil([&] {
            client.pump();
            return client.ended || client.reset;
        }));
        EXPECT_EQ(client.received, answer);
        EXPECT_TRUE(client.ended);
        // A reset would follow the end: the peer's stack may then throw away the answer unread.
        int error = 0;
        socklen_t size = sizeof error;
        // Gives a late reset time to arrive. SO_ERROR then reports it even though the client has
        // already read to the end of the stream.
        runFor(50ms);
        ::getsockopt(client.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
        EXPECT_EQ(error, 0);
        client.pump();
        EXPECT_FALSE(client.reset);
    }
}

TEST_F(TransportTest, APeerThatEndsItsSideStillGetsItsAnswer) {
    std::string got;
    int ends = 0;
    auto listener = listen([&](Connection& c) {
        c.onData = [&](std::string_view bytes) { got += bytes; };
        // The client has shut down only its writing side, so the server can still send from here.
        // Two sends before the close check that both go out, in order.
        c.onEnd = [&c, &ends] {
            ++ends;
            c.send("pong");
            c.send("!");
            c.close();
        };
    });
    Client client(listener->port());
    client.send("ping");
    client.endWriting();
    ASSERT_TRUE(runUntil([&] {
        client.pump();
        return client.ended || client.reset;
    }));
    EXPECT_EQ(got, "ping");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(client.received, "pong!");
    EXPECT_TRUE(client.ended);
    // The client needs to do nothing more here: its side ended before the answer, so the close
    // completes once the server has ended its own.
    ASSERT_TRUE(runUntil([&] { return closes.size() == 1; }));
    EXPECT_FALSE(closes[0]);
}

TEST_F(TransportTest, AReaderThatFallsBehindIsDroppedAtTheQueueCap) {
    // The cap is 1 MiB and each chunk 256 KiB, so four chunks fill the queue once the kernel's
    // buffers take no more.
    ConnectionLimits limits{.maxQueuedBytes = 1 << 20};
    auto listener = listen(nullptr, limits);
    Client slow(listener->port(), 4096);  // never reads
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    auto connection = accepted[0];
    const std::string chunk(256 << 10, 's');
    asio::steady_timer ticker(context);
    // Sends one chunk and arms the timer for the next, so the loop gets to run between sends. The
    // chain ends by itself when the connection is no longer open.
    std::function<void()> tick = [&] {
        if (!connection->isOpen()) return;
        connection->send(chunk);
        ticker.expires_after(1ms);
        ticker.async_wait([&](std::error_code e) {
            if (!e) tick();
        });
    };
    tick();
    ASSERT_TRUE(runUntil([&] { return !closes.empty(); }, 10s));
    // The reason tells a drop at the cap apart from a timeout or an abort.
    EXPECT_EQ(closes[0], std::errc::no_buffer_space);
    EXPECT_FALSE(connection->isOpen());
}

TEST_F(TransportTest, AReaderThatKeepsUpIsNotDroppedAndOneBigMessageGoesThrough) {
    // The cap of 64 KiB is a sixteenth of the first message, so the cap cannot simply be a limit
    // on the size of one message.
    ConnectionLimits limits{.maxQueuedBytes = 64 << 10};
    auto listener = listen(nullptr, limits);
    Client reader(listener->port());
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    auto connection = accepted[0];
    connection->send(std::string(1 << 20, 'b'));  // larger than the cap, but nothing waits behind it
    // 1048576 + 200 * 16384 = 4325376 bytes, far beyond the cap in total though little waits at
    // any one time.
    const std::size_t total = (1 << 20) + 200 * (16 << 10);
    for (int i = 0; i < 200; ++i) {
        connection->send(std::string(16 << 10, 'c'));
        ASSERT_TRUE(runUntil([&] {
            reader.pump();
            // Each round waits until its chunk has been read, so chunks do not pile up. For i = 0
            // that means 1048576 + 16384 = 1064960 bytes.
            return reader.received.size() >= (1u << 20) + static_cast<std::size_t>(i + 1) * (16 << 10);
        }));
    }
    EXPECT_EQ(reader.received.size(), total);
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(TransportTest, DeadlineDropsASilentPeerUnlessCleared) {
    // Set during setup, before start(), so it applies to each connection this listener accepts.
    auto listener = listen([](Connection& c) { c.setDeadline(50ms); });
    Client silent(listener->port());
    ASSERT_TRUE(runUntil([&] {
        silent.pump();
        return silent.ended || silent.reset;
    }));
    ASSERT_TRUE(runUntil([&] { return closes.size() == 1; }));
    EXPECT_EQ(closes[0], std::errc::timed_out);

    Client talker(listener->port());
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 2; }));
    accepted[1]->setDeadline(40ms);
    // This also replaces the 50ms from setup. Running for 80ms outlasts both short deadlines, so
    // one that had survived would show up as a second close.
    accepted[1]->setDeadline(1h);  // set anew: the first no longer counts
    runFor(80ms);
    accepted[1]->setDeadline(40ms);
    accepted[1]->clearDeadline();
    runFor(80ms);
    // The one entry is still that of the silent peer.
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_TRUE(accepted[1]->isOpen());
}

TEST_F(TransportTest, AbortDropsWhatIsQueuedAndSaysSo) {
    auto listener = listen(nullptr);
    Client client(listener->port(), 4096);
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    accepted[0]->send(std::string(8 << 20, 'q'));
    accepted[0]->abort();
    // The second call must be harmless: exactly one close is reported below.
    accepted[0]->abort();
    ASSERT_TRUE(runUntil([&] {
        client.pump();
        return client.ended || client.reset;
    }));
    ASSERT_TRUE(runUntil([&] { return !closes.empty(); }));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], std::errc::operation_canceled);
    // Receiving fewer than the 8388608 bytes sent shows that the queue was dropped and not flushed
    // as close() would do.
    EXPECT_LT(client.received.size(), 8u << 20);
}

TEST_F(TransportTest, CallbacksAreReleasedOnceClosed) {
    // Copies of the token live in the setup function and in both callbacks, so `watch` expires
    // only when all of these are gone.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto listener = listen([token](Connection& c) {
        c.onData = [token](std::string_view) {};
        c.onEnd = [&c, token] { c.close(); };
    });
    token.reset();
    {
        Client client(listener->port());
        ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    }
    ASSERT_TRUE(runUntil([&] { return closes.size() == 1; }));  // the peer went away
    // The listener holds the setup function with its copy of the token, so it has to go first.
    // `accepted` still holds the connection, so what remains to be proved is that the connection
    // dropped its callbacks itself.
    listener.reset();
    runFor(10ms);
    EXPECT_TRUE(watch.expired());
}

TEST_F(TransportTest, AClosedListenerAcceptsNoMoreButItsConnectionsLiveOn) {
    auto listener = listen(echo);
    Client first(listener->port());
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    auto port = listener->port();
    listener->close();
    // A refused connect shows that close() gave up the listening socket at once, without the loop
    // running.
    Client refused(port);
    EXPECT_FALSE(refused.connected());
    first.send("still here");
    EXPECT_TRUE(runUntil([&] {
        first.pump();
        return first.received == "still here";
    }));
}

TEST_F(TransportTest, RunningOutOfDescriptorsPausesAcceptingWithoutStoppingIt) {
#ifdef __SANITIZE_ADDRESS__
    // UBSan checks memory through a pipe: with no descriptor free its vptr checks misfire.
    GTEST_SKIP() << "cannot run out of descriptors under the sanitizers";
#endif
    // Builds its own options because the fixture's listen() sets no onFailure, the callback that
    // must stay silent here.
    std::vector<std::string> failures;
    ListenOptions options{.address = "127.0.0.1"};
    options.onConnection = [&](std::shared_ptr<Connection> c) {
        echo(*c);
        c->start();
        accepted.push_back(c);
    };
    options.onFailure = [&](const std::string& why) { failures.push_back(why); };
    auto listener = transport->listen(std::move(options));
    // The client has to take its descriptor before the limit below is used up. The kernel
    // completes its connect without an accept.
    Client client(listener->port());  // waits in the backlog
    ASSERT_TRUE(client.connected());

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // Only the soft limit is lowered; the hard one stays as it was, so the old value can be
    // restored without privileges.
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Copies descriptor 0 until dup fails, leaving none for accept to use.
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    runFor(150ms);  // accepting fails over and over meanwhile
    EXPECT_TRUE(accepted.empty());
    // A shortage of descriptors counts as passing, so it is not reported as a failure of the
    // listener.
    EXPECT_TRUE(failures.empty());

    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Nothing new connects: the client that waited all along must be picked up once descriptors
    // are free again.
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
    client.send("back");
    EXPECT_TRUE(runUntil([&] {
        client.pump();
        return client.received == "back";
    }));
    EXPECT_TRUE(failures.empty());
}

// TLS: a blocking OpenSSL client on its own thread, the server on the test's main loop.
struct TlsClientResult {
    bool handshook = false;
    int version = 0;
    bool serverCertificateMatches = false;
    std::string received;
    // True only if the server ended the TLS session with its own alert and did not merely close
    // the socket.
    bool closeNotify = false;
};

// Blocks throughout, so it must not run on the thread that drives the server's loop. A failed
// connect or handshake returns early with `handshook` false.
TlsClientResult tlsExchange(std::uint16_t port, int version, const std::string& message, X509* expected) {
    TlsClientResult result;
    Client socket(port);
    if (!socket.connected()) return result;
    // Bounds each wait for the server, so a silent one cannot hold the thread, and the join on it,
    // forever.
    timeval limit{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // Equal minimum and maximum pin the client to one version, so the handshake cannot settle on
    // another.
    SSL_CTX_set_min_proto_version(ctx.get(), version);
    SSL_CTX_set_max_proto_version(ctx.get(), version);
    if (version < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx.get(), 0);  // let the old client try at all
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), socket.fd());
    if (SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return result;
    }
    result.handshook = true;
    result.version = SSL_version(ssl.get());
    // A borrowed pointer, which must not be freed here.
    X509* presented = SSL_get0_peer_certificate(ssl.get());
    result.serverCertificateMatches = presented && expected && X509_cmp(presented, expected) == 0;
    SSL_write(ssl.get(), message.data(), static_cast<int>(message.size()));
    char buffer[4096];
    for (;;) {
        int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n > 0) {
            result.received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // SSL_ERROR_ZERO_RETURN stands for a received close_notify; an end of the socket without
        // it gives a different error.
        result.closeNotify = SSL_get_error(ssl.get(), n) == SSL_ERROR_ZERO_RETURN;
        break;
    }
    ERR_clear_error();
    return result;
}

struct TlsTransportTest : TransportTest {
    // The test's OpenSSL client writes with plain write(2).
    TlsTransportTest() { std::signal(SIGPIPE, SIG_IGN); }

    // Must stay above `identity`: members are initialised in order, and the credentials are read
    // from this one's PEM texts.
    test::TestIdentity made = test::makeTestIdentity();
    std::shared_ptr<const TlsCredentials> identity = TlsCredentials::fromPem(made.certificatePem, made.keyPem);

    // Answers "<what it got>." and closes.
    static void answerAndClose(Connection& c) {
        c.onData = [&c](std::string_view bytes) {
            c.send(std::string(bytes) + ".");
            c.close();
        };
    }

    TlsClientResult exchange(std::uint16_t port, int version, const std::string& message) {
        TlsClientResult result;
        // Tells the test's loop when to stop. `result` itself is read only after the join, so it
        // needs no lock.
        std::atomic<bool> done{false};
        std::thread client([&] {
            result = tlsExchange(port, version, message, made.certificate.get());
            done = true;
        });
        bool finished = runUntil([&] { return done.load(); }, 10s);
        // Joined before the check and also after a timeout, since the thread writes to locals of
        // this function.
        client.join();
        EXPECT_TRUE(finished);
        return result;
    }
};

TEST_F(TlsTransportTest, ServesTls12AndTls13WithTheGivenIdentity) {
    ASSERT_TRUE(identity);
    auto listener = listen(answerAndClose, {}, identity);
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        auto result = exchange(listener->port(), version, "hi");
        EXPECT_TRUE(result.handshook);
        EXPECT_EQ(result.version, version);
        EXPECT_TRUE(result.serverCertificateMatches);
        EXPECT_EQ(result.received, "hi.");
        EXPECT_TRUE(result.closeNotify);
    }
    // The client closes its socket when each exchange returns, which lets both closes complete
    // without an error.
    ASSERT_TRUE(runUntil([&] { return closes.size() == 2; }));
    EXPECT_FALSE(closes[0]);
    EXPECT_FALSE(closes[1]);
}

TEST_F(TlsTransportTest, RefusesClientsOlderThanTls12) {
    auto listener = listen(answerAndClose, {}, identity);
    for (int version : {TLS1_VERSION, TLS1_1_VERSION}) {
        SCOPED_TRACE(version);
        auto result = exchange(listener->port(), version, "hi");
        EXPECT_FALSE(result.handshook);
    }
    runFor(20ms);
    // A connection is handed out only after its handshake, so a refused version must leave no
    // trace here.
    EXPECT_TRUE(accepted.empty());
}

TEST_F(TlsTransportTest, AHandshakeThatNeverComesIsCutOff) {
    ConnectionLimits limits{.handshakeLimit = 100ms};
    auto listener = listen(answerAndClose, limits, identity);
    Client silent(listener->port());
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] {
        silent.pump();
        return silent.ended || silent.reset;
    }));
    // Shows that the limit cut the peer off and not an immediate refusal; 90ms against 100ms
    // leaves some slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 90ms);
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(silent.received, "");
}

TEST_F(TlsTransportTest, PlainTextToATlsListenerGoesNowhere) {
    auto listener = listen(answerAndClose, {}, identity);
    Client plain(listener->port());
    plain.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(runUntil([&] {
        plain.pump();
        return plain.ended || plain.reset;
    }));
    EXPECT_TRUE(accepted.empty());
    // Looks only for an HTTP answer, since the server may reply to the malformed handshake with a
    // TLS alert.
    EXPECT_EQ(plain.received.find("HTTP"), std::string::npos);
}

TEST_F(TlsTransportTest, RefusedPeersGetNoHandshake) {
    ListenOptions options{.address = "127.0.0.1", .identity = identity};
    // The refusal has to come before any TLS exchange, which is why the client sees the handshake
    // fail.
    options.admit = [](const Connection&) { return false; };
    options.onConnection = [&](std::shared_ptr<Connection> c) { accepted.push_back(c); };
    auto listener = transport->listen(std::move(options));
    auto result = exchange(listener->port(), TLS1_3_VERSION, "hi");
    EXPECT_FALSE(result.handshook);
    EXPECT_TRUE(accepted.empty());
}

TEST_F(TlsTransportTest, AStoppedListenerHandsOutNothingFromAHandshakeInProgress) {
    auto listener = listen(answerAndClose, {}, identity);
    // Connects but sends nothing, so its handshake is still open when the listener is closed.
    Client raw(listener->port());
    runFor(20ms);  // accepted, waiting for a ClientHello
    listener->close();
    // Any handshake completing now must not produce a connection; the half-open one just ends.
    std::thread client([port = listener->port()] { Client late(port); });
    client.join();
    runFor(50ms);
    EXPECT_TRUE(accepted.empty());
}

// No sockets or asio here: connect() and receive() act at once, while closes wait for the
// scheduler to be run by hand.
TEST(FakeTransport, ConnectsTheTestAsAPeerAndReportsClosesOnTheNextTurn) {
    ManualScheduler scheduler;
    FakeTransport transport(scheduler);
    std::vector<std::string> got;
    std::vector<std::error_code> closed;
    ListenOptions options{.address = "127.0.0.1", .port = 8442};
    options.admit = [](const Connection& c) { return c.peerUser() == uid_t(501); };
    options.onConnection = [&](std::shared_ptr<Connection> c) {
        // A raw pointer, because the callback is stored in the connection and a captured shared
        // pointer would keep it alive.
        c->onData = [&, raw = c.get()](std::string_view bytes) {
            got.emplace_back(bytes);
            raw->send("answer");
            raw->close();
        };
        c->onClose = [&](std::error_code why) { closed.push_back(why); };
        c->start();
    };
    auto listener = transport.listen(options);
    EXPECT_EQ(transport.openListeners(), (std::vector<std::string>{"127.0.0.1:8442"}));
    // admit compares the uid passed as the last argument, so 0 is turned away and connect()
    // returns null.
    EXPECT_FALSE(transport.connect("127.0.0.1", 8442, {"127.0.0.1", 50000}, uid_t(0)));  // someone else
    auto connection = transport.connect("127.0.0.1", 8442, {"127.0.0.1", 50001}, uid_t(501));
    ASSERT_TRUE(connection);
    connection->receive("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(connection->sent, "answer");
    EXPECT_TRUE(connection->closeRequested);
    // close() has been requested but not yet reported; only runPending() delivers onClose, here
    // with an empty error code.
    EXPECT_TRUE(closed.empty());
    scheduler.runPending();
    EXPECT_EQ(closed, (std::vector<std::error_code>{std::error_code()}));

    // Makes the next listen() throw this code, so a failed bind can be tested without a port
    // really being taken.
    transport.failNextListen = std::make_error_code(std::errc::address_in_use);
    EXPECT_THROW(transport.listen(options), std::system_error);
    // Destroying the listener takes its address off the list, after which connect() finds nobody
    // there and returns null.
    listener.reset();
    EXPECT_TRUE(transport.openListeners().empty());
    EXPECT_FALSE(transport.connect("127.0.0.1", 8442, {"127.0.0.1", 50002}));
}

}  // namespace
}  // namespace panelwick
