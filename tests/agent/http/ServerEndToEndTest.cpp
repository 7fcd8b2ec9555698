// A real Server on loopback, over the Linux transport, driven by real clients: curl, openssl
// s_client, and a Python dashboard using the websocket-client package and the ssl module.
#include "agent/http/Server.hpp"

#include <arpa/inet.h>
#include <asio.hpp>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/runtime/ProcessRunner.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "platform/pairing/Transport.hpp"
#include "support/OnLoop.hpp"
#include "support/ServerFrames.hpp"
#include "support/TempHome.hpp"
#include "support/TestCertificate.hpp"

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace panelwick {
namespace {

const std::string client = std::string(PANELWICK_SOURCE_DIR) + "/tests/e2e/dashboard_client.py";
// The name and id come back in the label "Tablet (1f2e3d4c5b6a7988)" that the paired session's
// messages carry in the last test.
const Device tablet{"1f2e3d4c5b6a7988", "Tablet", std::string(64, 'c'), {}};
const std::string tabletToken = "tablet-token-0123456789abcdef";

// What a server from makeServer() gives as its current message. Tests compare its JSON with the
// first message a client printed.
ServerMessage stateMessage() {
    Snapshot snapshot;
    snapshot.folders = std::vector<std::string>{"Documents", "Downloads"};
    snapshot.launcherEditable = true;
    return {ServerMessage::State{snapshot}};
}

// The JSON lines a client printed.
std::vector<nlohmann::json> linesOf(const std::string& output) {
    std::vector<nlohmann::json> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        auto end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        // Empty lines are skipped. Parsing without exceptions turns a line that is not JSON into a
        // discarded value, so it still counts towards the number of lines the tests assert.
        if (end > at) lines.push_back(nlohmann::json::parse(output.substr(at, end - at), nullptr, false));
        // For "a\n\nb" the ends found are 1, 2 and 4: the first gives "a", the second is empty and
        // skipped, and the third, set to the size because no newline follows, gives "b".
        at = end + 1;
    }
    return lines;
}

// A dashboard on a plain socket that reads whatever arrives, as fast as it comes.
class FastReader {
public:
    // Connects and sends the whole upgrade request, but reads nothing, so the server's answer
    // waits until read() is called. Any failure on the way only leaves connected() false for the
    // test to assert.
    explicit FastReader(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string request = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process. A partial send counts as a failure too.
        connected_ = connected_ && ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    }
    // The reader owns its descriptor. The test holds readers by unique_ptr, so moving the pointers
    // about never closes a socket early or twice.
    ~FastReader() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Reads until `frames` whole frames follow the head, or the peer ends, or 20 s pass.
    std::vector<test::ServerFrame> read(std::size_t frames) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            const auto head = received.find("\r\n\r\n");
            if (head != std::string::npos) {
                auto got = test::framesIn(std::string_view(received).substr(head + 4));
                if (got.size() >= frames) return got;
            }
            pollfd p{fd_, POLLIN, 0};
            // The poll wakes at least once a second even when nothing arrives, so the deadline
            // gets looked at. Running out of time gives an empty list, not the frames so far.
            if (std::chrono::steady_clock::now() > end || ::poll(&p, 1, 1000) < 0) return {};
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            // The peer ended, so nothing more can come. The whole frames at hand are returned even
            // if they are fewer than asked for, which is why callers assert the size.
            if (n == 0) return head == std::string::npos ? std::vector<test::ServerFrame>{} : test::framesIn(received.substr(head + 4));
            // A negative result, such as the would-block error after an idle poll, is passed over
            // and the loop waits again.
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Public so that a failing test can print the start of what the server did answer.
    std::string received;

private:
    int fd_ = -1;
    bool connected_ = false;
};

// curl connected, and the server closed the connection without a byte of answer.
void expectClosedUnanswered(const ProcessResult& result) {
    // The same refusal shows up in curl as different words, depending on whether the connection
    // was reset, ended in order, or ended during the TLS handshake. Empty output is the firm part:
    // not even a status line came back.
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errorOutput,
                AnyOf(HasSubstr("reset by peer"), HasSubstr("Empty reply"), HasSubstr("SSL_ERROR_SYSCALL")));
}

class ServerEndToEnd : public ::testing::Test {
protected:
    // Files and certificate are made first, on the test's thread. The transport, scheduler and
    // server are then made on the loop's thread, where the server also handles its connections, so
    // it is not touched from two threads at once.
    void SetUp() override {
        dashboard = (home.root() / "web").string();
        // Only three files are written. CurlRefusals relies on manifest.webmanifest being absent,
        // and other tests look for these exact contents.
        test::TempHome::write(dashboard + "/index.html", "<!doctype html><title>Dashboard</title>");
        test::TempHome::write(dashboard + "/app.js", "connect();");
        test::TempHome::write(dashboard + "/style.css", "body{margin:0}");
        auto certificate = test::makeTestCertificate("mymac.local");
        identity = TlsCredentials::fromPem(certificate.certificatePem, certificate.keyPem);
        ASSERT_NE(identity, nullptr);
        caFile = (home.root() / "ca.pem").string();
        // The server's certificate is also the authority file the clients are given, so they can
        // verify it without any change to the system's trust store.
        test::TempHome::write(caFile, certificate.certificatePem);

        // `work` already holds the context, so run() keeps waiting when there is nothing to do.
        // Without it the thread could finish before the first onLoop().
        loop = std::thread([this] { context.run(); });
        onLoop([this] {
            transport = makeLinuxTransport(context);
            scheduler = makeLinuxScheduler(context);
            server = makeServer(::getuid());
            server->start();
            // The server was given port 0, so the system picks a free one and test runs do not
            // collide. The real number is known only after start().
            port = *server->localListenerPort();
        });
        base = "http://127.0.0.1:" + std::to_string(port);
    }

    // The order matters. The servers go first, on the loop's thread and while it still runs,
    // because they use the transport and scheduler. Dropping `work` then lets run() return once
    // its handlers are done, and only after the join, when no handler can be running, do the
    // scheduler and transport go.
    void TearDown() override {
        onLoop([this] {
            other.reset();
            server.reset();
        });
        work.reset();
        loop.join();
        scheduler.reset();
        transport.reset();
    }

    // Makes a server with test handlers but does not start it: the caller does, on the loop's
    // thread. `user` is the uid whose processes the loopback listener serves, which lets one test
    // build a server that refuses its own curl.
    std::unique_ptr<Server> makeServer(uid_t user) {
        auto made = std::make_unique<Server>(*transport, *scheduler, 0, 0, dashboard, Server::Limits{}, user);
        made->isLocked = [] { return false; };
        made->currentMessage = [] { return stateMessage(); };
        made->onMessage = [this](const std::string& text, const std::string& device, Server::Reply reply) {
            {
                // This handler runs on the loop's thread while the test's thread reads the list
                // through received(), hence the mutex. The lock ends before reply() so that no
                // server code runs while it is held.
                std::lock_guard lock(mutex);
                messages.push_back({text, device});
            }
            reply(ServerMessage::heartbeat());
        };
        // Together with `pair` below this closes a circle: code 123456 from "Tablet" yields
        // tabletToken, the client returns it as a cookie, and it is recognised here as the tablet.
        made->authenticate = [](const std::string& token) -> std::optional<Device> {
            if (token == tabletToken) return tablet;
            return std::nullopt;
        };
        made->pair = [](const std::string& code, const std::string& name) -> std::optional<std::string> {
            if (code == "123456" && name == "Tablet") return tabletToken;
            return std::nullopt;
        };
        return made;
    }

    // Runs `work` on the server's thread and waits for it.
    template <class Work>
    void onLoop(Work work) {
        test::onLoop(context, work);
    }

    // Blocks the test's thread until the program ends, while the loop's thread goes on serving it.
    // Calling this from inside onLoop() would leave nobody to answer the client. The time limit
    // keeps a hung client from hanging the test.
    ProcessResult run(std::string program, std::vector<std::string> arguments, std::string input = "") {
        ProcessRequest request;
        request.program = std::move(program);
        request.arguments = std::move(arguments);
        request.input = std::move(input);
        request.timeLimit = 30s;
        return runner->run(request);
    }
    // "-D -" puts the response head on standard output in front of the body, so one string holds
    // the whole answer. "-sS" hides the progress meter but keeps the error text that
    // expectClosedUnanswered() looks at. Curl gives up after 10 s, before the runner's 30 s.
    ProcessResult curl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-sS", "--max-time", "10", "-D", "-"});
        return run("curl", std::move(arguments));
    }
    // The script's path goes first, then the mode, such as "session" or "listen", and that mode's
    // own arguments.
    ProcessResult python(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), client);
        return run("/usr/bin/python3", std::move(arguments));
    }

    // The device listener on 127.0.0.2, admitting 127.0.0.0/24; gives its port.
    std::uint16_t listenOnSecondLoopback() {
        std::uint16_t devicePort = 0;
        // Capturing locals by reference is fine because onLoop() returns only after the work has
        // run.
        onLoop([&] {
            server->listenForDevices({{"lo", "127.0.0.2", "255.255.255.0"}}, identity, "mymac.local");
            // Device listeners are looked up by interface name and address with a space between.
            // If none was made the result is 0, which is never the port of a working listener.
            devicePort = server->deviceListenerPort("lo 127.0.0.2").value_or(0);
        });
        return devicePort;
    }

    // Returns a copy, so the comparison in a test works on a list the loop's thread can no longer
    // change.
    std::vector<std::pair<std::string, std::string>> received() {
        std::lock_guard lock(mutex);
        return messages;
    }

    test::TempHome home;
    std::string dashboard, caFile, base;
    std::shared_ptr<const TlsCredentials> identity;
    asio::io_context context;
    // Declared after `context` because it is made from it while the fixture is being built, before
    // SetUp() starts the thread.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::thread loop;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Scheduler> scheduler;
    // `other` is filled by one test only, but lives here so that TearDown() can destroy it on the
    // loop's thread like the main server.
    std::unique_ptr<Server> server, other;
    std::uint16_t port = 0;
    std::unique_ptr<ProcessRunner> runner = makeLinuxProcessRunner();
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> messages;
};

TEST_F(ServerEndToEnd, CurlGetsTheFilesAndTheSession) {
    auto page = curl({base + "/"});
    ASSERT_TRUE(page.succeeded()) << page.errorOutput;
    EXPECT_THAT(page.output, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(page.output, HasSubstr("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_THAT(page.output, HasSubstr("\r\n\r\n<!doctype html><title>Dashboard</title>"));

    // Also shows that loopback may be addressed as localhost, and that the query after the path
    // does not stop the file from being found.
    auto script = curl({"http://localhost:" + std::to_string(port) + "/app.js?v=2"});
    EXPECT_THAT(script.output, HasSubstr("\r\n\r\nconnect();"));

    std::string version;
    onLoop([&] { version = server->dashboardVersion(); });
    auto session = curl({base + "/session"});
    // No cookie was sent and the answer still says paired: a local process needs no pairing,
    // unlike a device in DeviceListenerOverTls.
    EXPECT_THAT(session.output, HasSubstr("\r\n\r\n{\"paired\":true,\"version\":\"" + version + "\"}"));
}

TEST_F(ServerEndToEnd, CurlRefusals) {
    struct Case {
        std::vector<std::string> arguments;
        std::string status;
    };
    // The first case does connect to loopback but names another host, so the Host header alone
    // brings the 403.
    const std::vector<Case> cases = {
        {{"-H", "Host: 192.168.1.20:" + std::to_string(port), base + "/"}, "HTTP/1.1 403 Forbidden"},
        {{"-X", "BREW", base + "/"}, "HTTP/1.1 405 Method Not Allowed"},
        {{"-X", "POST", "-d", "x", base + "/session"}, "HTTP/1.1 405 Method Not Allowed"},
        {{base + "/favicon.ico"}, "HTTP/1.1 404 Not Found"},
        {{base + "/manifest.webmanifest"}, "HTTP/1.1 404 Not Found"},  // not in the folder
    };
    for (const auto& c : cases) {
        auto result = curl(c.arguments);
        // The line break is added to the expected status so that the whole status line has to
        // match, not just its beginning.
        EXPECT_THAT(result.output, StartsWith(c.status + "\r\n")) << result.output << result.errorOutput;
    }
}

TEST_F(ServerEndToEnd, OversizedHeadIsClosedUnanswered) {
    // The filler alone is 9000 bytes, past the 8192 that ServerTest shows a head may have.
    auto result = curl({"-H", "X-Filler: " + std::string(9000, 'a'), base + "/"});
    expectClosedUnanswered(result);
}

TEST_F(ServerEndToEnd, ProcessesOfOtherUsersAreClosedUnanswered) {
    // A server that serves some other user refuses our own curl...
    std::uint16_t otherPort = 0;
    onLoop([&] {
        // Any uid but our own will do. The address and the program stay the same as in the other
        // tests, so only the owner of the process can cause the refusal.
        other = makeServer(::getuid() + 1);
        other->start();
        otherPort = *other->localListenerPort();
    });
    auto refused = curl({"http://127.0.0.1:" + std::to_string(otherPort) + "/"});
    expectClosedUnanswered(refused);

    // ... and ours refuses a process of another user, where we may start one.
    if (::getuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) return;
    auto nobody = run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "curl", "-sS",
                                           "--max-time", "10", "-D", "-", base + "/"});
    expectClosedUnanswered(nobody);
}

TEST_F(ServerEndToEnd, WebSocketSessionWithAnIndependentClient) {
    auto result = python({"session", "ws://127.0.0.1:" + std::to_string(port) + "/ws", base});
    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    auto lines = linesOf(result.output);
    // Asserted, not just expected, because the checks below index into the lines.
    ASSERT_EQ(lines.size(), 4u) << result.output;
    EXPECT_EQ(lines[0]["first"], stateMessage().json());
    EXPECT_EQ(lines[1]["pong"], "abc");
    EXPECT_EQ(lines[2]["reply"], ServerMessage::heartbeat().json());
    EXPECT_EQ(lines[3]["close"], true);
    EXPECT_EQ(lines[3]["payload"], "");
    EXPECT_EQ(lines[3]["ended"], true);
    // The text frame arrived once, under the label a loopback session has. Neither the ping nor
    // the close is passed on as a message.
    EXPECT_EQ(received(), (std::vector<std::pair<std::string, std::string>>{{"hello", "local"}}));
    onLoop([&] { EXPECT_EQ(server->sessionCount(), 0u); });
}

// The WebSocket protocol requires a client to mask its frames. A bare one is a protocol error,
// which ends the connection at once and hands nothing to onMessage.
TEST_F(ServerEndToEnd, UnmaskedFrameDropsTheSession) {
    auto result = python({"unmasked", "ws://127.0.0.1:" + std::to_string(port) + "/ws", base});
    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[1]["after"], "");  // no close frame, nothing at all
    EXPECT_EQ(lines[1]["ended"], true);
    EXPECT_TRUE(received().empty());
}

TEST_F(ServerEndToEnd, BroadcastReachesEverySession) {
    // The client blocks until the broadcast arrives, so it runs on a thread of its own while this
    // one waits for its sessions. Should the assertion below fail, the future still waits for the
    // client to end, which the runner's time limit bounds.
    auto clients = std::async(std::launch::async, [&] {
        return python({"listen", "ws://localhost:" + std::to_string(port) + "/ws",
                       "http://localhost:" + std::to_string(port), "3"});
    });
    std::size_t open = 0;
    // Broadcasting before all three sessions are open would leave a client waiting for a message
    // it missed. The count is asked for every 10 ms, up to 500 times, so about five seconds at the
    // least before giving up.
    for (int i = 0; i < 500 && open < 3; ++i) {
        onLoop([&] { open = server->sessionCount(); });
        if (open < 3) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(open, 3u);
    ServerMessage changed = stateMessage();
    // The extra folder makes this state differ from the one sent on opening, so a client cannot
    // take one for the other.
    std::get<ServerMessage::State>(changed.value).snapshot.folders->push_back("Pictures");
    onLoop([&] { server->broadcast(changed); });
    auto result = clients.get();
    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[1]["got"], nlohmann::json::array({changed.json(), changed.json(), changed.json()}));
}

TEST_F(ServerEndToEnd, AStateOfTwoMegabytesReachesFastReaders) {
    const auto large = [](char fill) {
        Snapshot snapshot;
        // Each label takes 1003 bytes in JSON, with two quotes and a comma, so 2100 of them come
        // to 2,106,300 bytes, just over 2 MiB.
        snapshot.folders = std::vector<std::string>(2100, std::string(1000, fill));
        return ServerMessage{ServerMessage::State{snapshot}};
    };
    const ServerMessage first = large('a'), next = large('b');
    std::vector<std::string> notes;
    onLoop([&] {
        // Both handlers refer to locals of this test. The server outlives them until TearDown(),
        // so the last block puts harmless handlers back before the locals go.
        server->currentMessage = [&] { return first; };
        server->note = [&](const std::string& line) { notes.push_back(line); };
    });
    std::vector<std::unique_ptr<FastReader>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<FastReader>(port));
        ASSERT_TRUE(readers.back()->connected());
    }
    // The readers take turns, so the later ones' states wait in the server and the socket buffers
    // meanwhile. That backlog must not count as a client that stopped reading.
    for (auto& reader : readers) {
        auto frames = reader->read(1);
        ASSERT_EQ(frames.size(), 1u) << reader->received.substr(0, 200);
        EXPECT_EQ(frames[0], (test::ServerFrame{1, first.json()}));
    }
    onLoop([&] { server->broadcast(next); });
    for (auto& reader : readers) {
        auto frames = reader->read(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1], (test::ServerFrame{1, next.json()}));
    }
    onLoop([&] {
        EXPECT_EQ(server->sessionCount(), 3u);
        // No line was noted: the state was not held back for its size and no session was closed as
        // slow.
        EXPECT_TRUE(notes.empty());
        server->currentMessage = [] { return stateMessage(); };
        server->note = [](const std::string&) {};
    });
}

TEST_F(ServerEndToEnd, DeviceListenerOverTls) {
    const std::uint16_t devicePort = listenOnSecondLoopback();
    ASSERT_NE(devicePort, 0);
    const std::string address = "mymac.local:" + std::to_string(devicePort);
    const std::vector<std::string> common = {"--cacert", caFile, "--resolve", address + ":127.0.0.2"};

    auto session = common;
    session.push_back("https://" + address + "/session");
    auto admitted = curl(session);
    ASSERT_TRUE(admitted.succeeded()) << admitted.errorOutput;
    EXPECT_THAT(admitted.output, HasSubstr("\r\n\r\n{\"paired\":false,"));

    // The same request by the address instead of the name.
    auto byAddress = curl({"--cacert", caFile, "-k", "https://127.0.0.2:" + std::to_string(devicePort) + "/"});
    // "-k" skips the certificate check, as the certificate was made for the name. The handshake
    // therefore succeeds, and it is the Host header that gets refused.
    EXPECT_THAT(byAddress.output, StartsWith("HTTP/1.1 403 Forbidden\r\n"));

    // A peer outside 127.0.0.0/24 is closed before the handshake.
    auto outside = session;
    outside.insert(outside.begin(), {"--interface", "127.0.1.1"});
    auto refused = curl(outside);
    expectClosedUnanswered(refused);
}

TEST_F(ServerEndToEnd, DeviceListenerRefusesTlsBelowOnePointTwo) {
    const std::uint16_t devicePort = listenOnSecondLoopback();
    const std::string target = "127.0.0.2:" + std::to_string(devicePort);
    // Security level 0 is there so that OpenSSL offers TLS 1.1 at all. At a stricter level the
    // client could give up by itself and the listener would never be tested.
    auto old = run("openssl", {"s_client", "-connect", target, "-servername", "mymac.local", "-tls1_1", "-cipher",
                               "DEFAULT@SECLEVEL=0"});
    EXPECT_FALSE(old.succeeded());
    // The server's refusal, not the client's.
    EXPECT_THAT(old.output + old.errorOutput, HasSubstr("alert protocol version"));
    EXPECT_THAT(old.output + old.errorOutput, Not(HasSubstr("no protocols available")));

    // The counterpart of the refusal above: the same target and name work with TLS 1.2, so the
    // version alone made the difference.
    auto current = run("openssl", {"s_client", "-connect", target, "-servername", "mymac.local", "-tls1_2"});
    EXPECT_THAT(current.output, HasSubstr("Protocol  : TLSv1.2"));
}

TEST_F(ServerEndToEnd, PairingInTwoReadsThenAPairedSession) {
    const std::uint16_t devicePort = listenOnSecondLoopback();
    // The arguments are the address to connect to, its port, the host name, the authority file and
    // the JSON body.
    auto paired = python({"pair-in-two-reads", "127.0.0.2", std::to_string(devicePort), "mymac.local", caFile,
                          R"({"code":"123456","name":"Tablet"})"});
    ASSERT_TRUE(paired.succeeded()) << paired.errorOutput;
    auto lines = linesOf(paired.output);
    ASSERT_EQ(lines.size(), 1u);
    const std::string response = lines[0]["response"];
    EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(response, HasSubstr("\r\nSet-Cookie: qvx_device=" + tabletToken + "; Path=/;"));
    EXPECT_THAT(response, HasSubstr("\r\n\r\n{\"paired\":true}"));

    // The cookie makes the next connection a paired device; its frames carry its name.
    auto result = python({"paired-session", "127.0.0.2", std::to_string(devicePort), "mymac.local",
                          "qvx_device=" + tabletToken, caFile});
    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[0]["first"], stateMessage().json());
    EXPECT_EQ(lines[1]["reply"], ServerMessage::heartbeat().json());
    // Exactly one message in the whole test: the pairing request is answered by the HTTP side and
    // never reaches onMessage.
    EXPECT_EQ(received(), (std::vector<std::pair<std::string, std::string>>{
                              {"from the tablet", "Tablet (1f2e3d4c5b6a7988)"}}));
}

}  // namespace
}  // namespace panelwick
