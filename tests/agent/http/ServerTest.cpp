/*
 * Drives a Server through a FakeTransport and a ManualScheduler, so a test itself decides when
 * bytes arrive, time passes and closes are reported. Client bytes go in through
 * FakeConnection::receive(), and the connection records what the server did with them: the bytes
 * sent, each single send, and whether it was closed or aborted. The handlers set in makeServer()
 * supply state from the fixture and log the server's calls in its vectors. Some closes reach the
 * server only through scheduler.runPending(), so tests run that before they read its counts.
 * Device tests must call listenForDevices() before a device can connect.
 */
#include "agent/http/Server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/http/HTTP.hpp"
#include "core/http/WebSocket.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "support/ServerFrames.hpp"
#include "support/fakes/FakeTransport.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempHome.hpp"
#include "support/TestIdentity.hpp"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace panelwick {
namespace {

using test::FakeConnection;
using test::FakeTransport;
using test::ManualScheduler;

// Given both to the server, as the user it serves, and to the fake connections, as the owner of
// the peer process. The test's real uid plays no part.
constexpr uid_t me = 1000;
const IPv4Endpoint localPeer{"127.0.0.1", 50000};

// A client frame as a browser sends it: final, masked.
std::string clientFrame(WebSocket::Opcode opcode, std::string_view payload) {
    // Clients must mask their frames. A fixed key gives the same bytes on each run.
    return WebSocket::encodeClient(opcode, payload, {0x11, 0x22, 0x33, 0x44});
}
std::string textFrame(std::string_view text) { return clientFrame(WebSocket::Opcode::text, text); }

using test::framesIn;
using test::ServerFrame;

// Without a line break find() gives npos and the whole text is returned, so an empty response
// gives an empty status line rather than an error.
std::string statusLine(std::string_view response) { return std::string(response.substr(0, response.find("\r\n"))); }
std::string bodyOf(std::string_view response) {
    auto end = response.find("\r\n\r\n");
    return end == std::string_view::npos ? "" : std::string(response.substr(end + 4));
}

// `extra` has to consist of whole header lines, each with its own line break, because the blank
// line that ends the head is added straight after it.
std::string get(std::string_view path, std::string_view host = "127.0.0.1:8442", std::string_view extra = "") {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" + std::string(extra) + "\r\n";
}
// The origin is built from the same host, so the request always looks like one from the server's
// own page. The key is the sample from the WebSocket standard, whose matching answer
// UpgradeSendsTheHeadThenTheStateFirst checks.
std::string upgradeRequest(std::string_view host = "127.0.0.1:8442", std::string_view extra = "") {
    return "GET /ws HTTP/1.1\r\nHost: " + std::string(host) + "\r\nOrigin: http://" + std::string(host) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + std::string(extra) + "\r\n";
}
// The announced length is separate from the body, so a test can announce 30 bytes, send 10, and
// deliver the rest in a later read.
std::string pairRequest(std::string_view body, std::size_t length, std::string_view host = "mymac.local:8443") {
    return "POST /pair HTTP/1.1\r\nHost: " + std::string(host) + "\r\nOrigin: https://" + std::string(host) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(body);
}

// The title is there to tell states apart: two states with different titles have different JSON.
ServerMessage stateMessage(std::string title) {
    Snapshot snapshot;
    snapshot.folders = std::vector<std::string>{std::move(title)};
    return {ServerMessage::State{snapshot}};
}
// A state whose JSON is a little over `bytes`: long labels, many of them.
ServerMessage largeState(std::size_t bytes, char fill = 'x') {
    Snapshot snapshot;
    std::vector<std::string> folders;
    // A label of 1000 characters takes 1003 bytes in JSON, with its quotes and comma. For 200,000
    // bytes the loop stops after 200 labels, which is 200,600.
    for (std::size_t total = 0; total < bytes; total += 1003) folders.push_back(std::string(1000, fill));
    snapshot.folders = std::move(folders);
    return {ServerMessage::State{snapshot}};
}
// A paired device per token "device-<n>", its id the number in 16 hex digits.
std::optional<Device> numberedDevice(const std::string& token) {
    if (!token.starts_with("device-")) return std::nullopt;
    char id[17];
    // Sixteen digits and the terminator fill the array exactly. "device-12" gives the id
    // 000000000000000c, so different numbers make different owners.
    std::snprintf(id, sizeof id, "%016x", std::stoi(token.substr(7)));
    return Device{id, "Device " + token.substr(7), std::string(64, 'd'), {}};
}

const Device kitchen{"1f2e3d4c5b6a7988", "Kitchen tablet", std::string(64, 'a'), {}};
const Device phone{"0011223344556677", "Phone", std::string(64, 'b'), {}};
// The mask leaves the last number free: peers from 192.168.1.x are admitted, among them the
// default address that device() uses.
const ListenTarget en0{"en0", "192.168.1.20", "255.255.255.0"};

class ServerTest : public ::testing::Test {
protected:
    // style.css is left out on purpose. One test expects a 404 for it, and another adds it to see
    // the dashboard version change.
    ServerTest() {
        test::TempHome::write(home.root() / "web" / "index.html", "<html>page</html>");
        test::TempHome::write(home.root() / "web" / "app.js", "app();");
        auto made = test::makeTestIdentity("mymac.local");
        identity = TlsCredentials::fromPem(made.certificatePem, made.keyPem);
        makeServer({});
    }

    // Tests call this again to get other limits. All handlers are set afresh, so one that a test
    // replaced earlier is lost, while the logs and flags of the fixture stay as they are.
    void makeServer(Server::Limits limits) {
        // The old server goes first, so its listener and connections are gone before the new one
        // asks for the same loopback port.
        server.reset();
        server = std::make_unique<Server>(transport, scheduler, 8442, 8443, (home.root() / "web").string(), limits, me);
        // This handler and the one for artwork read the fixture's fields at each call, so a test
        // can change `locked` or `artwork` in the middle of a connection.
        server->isLocked = [this] { return locked; };
        server->currentMessage = [this] { return stateMessage("first"); };
        server->icon = [](const std::string& bundleID) -> std::optional<std::string> {
            if (bundleID == "com.apple.Safari") return std::string("PNGDATA");
            return std::nullopt;
        };
        server->art = [this] { return artwork; };
        server->onMessage = [this](const std::string& text, const std::string& device, Server::Reply reply) {
            messages.push_back({text, device});
            // Replies are kept, not called, so a test chooses when to answer, even after the
            // session or the server has gone. As both lists grow together, replies[i] belongs to
            // messages[i].
            replies.push_back(std::move(reply));
        };
        server->authenticate = [](const std::string& token) -> std::optional<Device> {
            if (token == "kitchen-token-0123456789") return kitchen;
            if (token == "phone-token-01234567890") return phone;
            return std::nullopt;
        };
        server->pair = [this](const std::string& code, const std::string& name) -> std::optional<std::string> {
            // Logged before the code is judged, so the list also tells whether the server asked at
            // all: a request it refuses by itself leaves no entry.
            pairings.push_back({code, name});
            if (code == "123456") return std::string("new-token-abcdefghijklmnop");
            return std::nullopt;
        };
        server->onFailure = [this](const std::string& words) { failures.push_back(words); };
        server->note = [this](const std::string& line) { notes.push_back(line); };
        // Opens the loopback listener only. Device listeners come and go with listenForDevices().
        server->start();
    }

    // The last argument of connect() is the uid owning the peer process, which the loopback
    // listener checks. The result is null when the listener turns the peer away.
    std::shared_ptr<FakeConnection> local(IPv4Endpoint peer = localPeer) {
        return transport.connect("127.0.0.1", 8442, std::move(peer), me);
    }
    // A device on the Wi-Fi listener of en0.
    std::shared_ptr<FakeConnection> device(std::string address = "192.168.1.7", std::uint16_t port = 50000) {
        // Needs a listener on en0 first. No uid is passed, since a device is judged by its address
        // and its cookie.
        return transport.connect("192.168.1.20", 8443, {std::move(address), port});
    }
    // One whole request, answered; the connection's close reported.
    std::string ask(const std::string& request, std::shared_ptr<FakeConnection> connection = nullptr) {
        // Pass a connection to inspect it afterwards. What comes back is everything sent on it so
        // far, not only the latest answer.
        if (!connection) connection = local();
        connection->receive(request);
        scheduler.runPending();
        return connection->sent;
    }
    std::shared_ptr<FakeConnection> session(std::shared_ptr<FakeConnection> connection = nullptr,
                                            std::string_view host = "127.0.0.1:8442", std::string_view extra = "") {
        // The upgrade is answered within receive(), so on success the connection comes back with
        // the 101 head as sends[0] and the first message as sends[1]. A device needs its host name
        // and cookie passed along.
        if (!connection) connection = local();
        connection->receive(upgradeRequest(host, extra));
        return connection;
    }

    test::TempHome home;
    // Declared before the transport, which is built on it, and both before the server, which uses
    // them. Destruction runs the other way, so the server goes while they still exist.
    ManualScheduler scheduler;
    FakeTransport transport{scheduler};
    std::shared_ptr<const TlsCredentials> identity;
    std::unique_ptr<Server> server;
    bool locked = false;
    std::optional<Server::Artwork> artwork;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<Server::Reply> replies;
    std::vector<std::pair<std::string, std::string>> pairings;
    std::vector<std::string> failures;
    std::vector<std::string> notes;
};

TEST_F(ServerTest, LoopbackListenerServesOnlyProcessesOfOurOwnUser) {
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:8442"));
    EXPECT_EQ(server->localListenerPort(), 8442);
    EXPECT_NE(transport.connect("127.0.0.1", 8442, localPeer, me), nullptr);
    EXPECT_EQ(transport.connect("127.0.0.1", 8442, localPeer, me + 1), nullptr);
    // An owner that could not be found out is treated like a foreign one: without a known uid
    // there is no connection.
    EXPECT_EQ(transport.connect("127.0.0.1", 8442, localPeer, std::nullopt), nullptr);
}

TEST_F(ServerTest, StartThrowsWhenTheListenerCannotBeMade) {
    server.reset();
    Server second(transport, scheduler, 8442, 8443, home.root().string(), {}, me);
    // Affects the next listen only. The failure has to leave start() as an exception, with no port
    // to report afterwards.
    transport.failNextListen = std::error_code(EADDRINUSE, std::system_category());
    EXPECT_THROW(second.start(), std::system_error);
    EXPECT_EQ(second.localListenerPort(), std::nullopt);
}

TEST_F(ServerTest, LaterLoopbackFailureIsReported) {
    // The listener is already running here, so there is no caller to throw to. The words go to
    // onFailure unchanged, with no prefix as device listeners have.
    transport.failListener("127.0.0.1", 8442, "Too many open files");
    EXPECT_THAT(failures, ElementsAre("Too many open files"));
}

TEST_F(ServerTest, PlainAnswersByRoute) {
    artwork = Server::Artwork{"3fa9", "JPEGDATA"};
    struct Case {
        std::string request;
        std::string status;
        std::string body;  // empty: not checked
    };
    const std::vector<Case> cases = {
        {get("/"), "HTTP/1.1 200 OK", "<html>page</html>"},
        {get("/app.js?v=3"), "HTTP/1.1 200 OK", "app();"},
        {get("/style.css"), "HTTP/1.1 404 Not Found", "404 Not Found\n"},  // not in the folder
        {get("/index.html"), "HTTP/1.1 404 Not Found", ""},
        {get("/", "127.0.0.1:9999"), "HTTP/1.1 403 Forbidden", "403 Forbidden\n"},
        {"BREW / HTTP/1.1\r\nHost: 127.0.0.1:8442\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", ""},
        {"hello\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
        {get("/icon/com.apple.Safari.png"), "HTTP/1.1 200 OK", "PNGDATA"},
        {get("/icon/com.example.None.png"), "HTTP/1.1 404 Not Found", ""},
        {get("/art/3fa9"), "HTTP/1.1 200 OK", "JPEGDATA"},
        // An old picture's address never shows the new picture.
        {get("/art/77aa"), "HTTP/1.1 404 Not Found", ""},
        {get("/ws", "127.0.0.1:8442", "Origin: http://127.0.0.1:8442\r\n"), "HTTP/1.1 400 Bad Request", ""},
        {"POST /pair HTTP/1.1\r\nHost: 127.0.0.1:8442\r\nOrigin: http://127.0.0.1:8442\r\nContent-Length: 40\r\n\r\n",
         "HTTP/1.1 403 Forbidden", ""},
    };
    // A fresh connection for each case, because a connection answers one request and is then
    // finished.
    for (const auto& c : cases) {
        auto connection = local();
        const std::string response = ask(c.request, connection);
        EXPECT_EQ(statusLine(response), c.status) << c.request;
        if (!c.body.empty()) {
            EXPECT_EQ(bodyOf(response), c.body) << c.request;
        }
        EXPECT_TRUE(connection->closeRequested) << c.request;
        // The close is asked for and not forced, so an answer still waiting to be sent is not cut
        // off.
        EXPECT_FALSE(connection->aborted) << c.request;
    }
    EXPECT_EQ(server->pendingCount(), 0u);
}

TEST_F(ServerTest, FilesIconsAndArtCarryTheirHeads) {
    artwork = Server::Artwork{"3fa9", "JPEGDATA"};
    const std::string page = ask(get("/"));
    // The numbers 17, 7 and 8 are the lengths of the three bodies and have to change together with
    // the texts.
    EXPECT_EQ(page, HTTPResponse::head(200, "OK", "text/html; charset=utf-8", 17, false) + "<html>page</html>");
    EXPECT_EQ(ask(get("/icon/com.apple.Safari.png")), HTTPResponse::head(200, "OK", "image/png", 7, true) + "PNGDATA");
    EXPECT_EQ(ask(get("/art/3fa9")), HTTPResponse::head(200, "OK", "image/jpeg", 8, true) + "JPEGDATA");
    artwork.reset();
    // The picture's address worked a moment ago. Once there is no artwork it is simply not found,
    // which differs from the 403 given while locked.
    EXPECT_EQ(statusLine(ask(get("/art/3fa9"))), "HTTP/1.1 404 Not Found");
}

TEST_F(ServerTest, LockedHidesIconsAndArtwork) {
    artwork = Server::Artwork{"3fa9", "JPEGDATA"};
    locked = true;
    EXPECT_EQ(statusLine(ask(get("/icon/com.apple.Safari.png"))), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(statusLine(ask(get("/art/3fa9"))), "HTTP/1.1 403 Forbidden");
    // The page itself still loads while locked. Only what would show something of the user's Mac
    // is held back.
    EXPECT_EQ(statusLine(ask(get("/"))), "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, SessionReportsPairingAndTheDashboardVersion) {
    const std::string response = ask(get("/session"));
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_THAT(response, HasSubstr("Content-Type: application/json\r\n"));
    EXPECT_EQ(bodyOf(response), R"({"paired":true,"version":")" + server->dashboardVersion() + R"("})");
}

TEST_F(ServerTest, DashboardVersionFollowsTheThreeWebFiles) {
    // SHA-256 of "<html>page</html>app();": the files joined in order, missing ones adding nothing.
    const std::string before = server->dashboardVersion();
    EXPECT_EQ(before.size(), 12u);
    test::TempHome::write(home.root() / "web" / "style.css", "body{}");
    // The version is worked out from the files as they are now: adding style.css changes it at
    // once, without a restart.
    EXPECT_NE(server->dashboardVersion(), before);
    test::TempHome::write(home.root() / "web" / "manifest.webmanifest", "{}");  // not part of it
    const std::string withStyle = server->dashboardVersion();
    // With nothing changed the value repeats, so a dashboard can compare the one it has with the
    // current one.
    EXPECT_EQ(server->dashboardVersion(), withStyle);

    // Never started, so its port numbers do not matter. A folder without the files gives a fixed
    // version and not an error.
    Server empty(transport, scheduler, 1, 2, (home.root() / "nowhere").string(), {}, me);
    EXPECT_EQ(empty.dashboardVersion(), "e3b0c44298fc");
}

TEST_F(ServerTest, HeadArrivingInPiecesIsAnsweredOnceComplete) {
    auto connection = local();
    const std::string request = get("/app.js");
    // Everything but the last byte, one byte per read. Until the blank line is complete the server
    // can only collect.
    for (char c : request.substr(0, request.size() - 1)) connection->receive(std::string(1, c));
    EXPECT_EQ(connection->sent, "");
    connection->receive(request.substr(request.size() - 1));
    EXPECT_EQ(bodyOf(connection->sent), "app();");
}

TEST_F(ServerTest, HeadOverTheBoundIsDroppedUnanswered) {
    auto waiting = local();
    // The text before the filler is 19 bytes long, so this read brings exactly 8192, the most a
    // head may have. The single byte that follows makes 8193, and the connection is dropped.
    waiting->receive("GET / HTTP/1.1\r\nX: " + std::string(8192 - 19, 'a'));
    EXPECT_EQ(waiting->sent.size(), 0u);
    EXPECT_FALSE(waiting->aborted);  // 8192 bytes still wait
    waiting->receive("a");
    EXPECT_TRUE(waiting->aborted);
    EXPECT_EQ(waiting->sent, "");

    // The bound holds however the reads fall: a long head in one read is no better.
    auto oneRead = local();
    oneRead->receive("GET / HTTP/1.1\r\nHost: 127.0.0.1:8442\r\nX: " + std::string(9000, 'a') + "\r\n\r\n");
    // This head is complete and well formed, so a server that looked for its end before checking
    // the length would answer it.
    EXPECT_TRUE(oneRead->aborted);
    EXPECT_EQ(oneRead->sent, "");
}

TEST_F(ServerTest, AFinishedConnectionIgnoresFurtherBytes) {
    auto connection = local();
    // A body and a second request right behind the first: one answer only.
    connection->receive(get("/app.js") + "stray body" + get("/"));
    const std::string first = connection->sent;
    EXPECT_EQ(bodyOf(first), "app();");
    connection->receive(get("/"));
    EXPECT_EQ(connection->sent, first);
    // Head and body of the answer go out in one send, and none of the later bytes caused another.
    EXPECT_EQ(connection->sends.size(), 1u);
}

// A peer that has finished sending may still be reading, so a complete request keeps its answer.
// An incomplete one can never be completed any more, so that connection is aborted.
TEST_F(ServerTest, HalfCloseAfterTheRequestStillGetsTheAnswer) {
    auto answered = local();
    answered->receive(get("/app.js"));
    answered->endFromPeer();
    EXPECT_EQ(bodyOf(answered->sent), "app();");
    EXPECT_TRUE(answered->closeRequested);
    EXPECT_FALSE(answered->aborted);

    auto unfinished = local();
    unfinished->receive("GET / HTTP/1.1\r\n");
    unfinished->endFromPeer();
    EXPECT_TRUE(unfinished->aborted);
    EXPECT_EQ(unfinished->sent, "");
    scheduler.runPending();
    EXPECT_EQ(server->pendingCount(), 0u);
}

TEST_F(ServerTest, RequestsHaveTenSecondsAndSessionsNone) {
    auto slow = local();
    // The time limit is in place as soon as the connection is accepted, before the first byte
    // arrives. A peer that sends nothing is therefore bounded as well.
    EXPECT_EQ(slow->deadline, 10'000ms);
    slow->receive("GET / HT");
    slow->expireDeadline();
    scheduler.runPending();
    EXPECT_EQ(server->pendingCount(), 0u);
    EXPECT_EQ(slow->sent, "");

    auto upgraded = session();
    // Upgrading takes the limit away. A dashboard may stay open without sending anything.
    EXPECT_EQ(upgraded->deadline, std::nullopt);

    const ListenOptions* options = transport.options("127.0.0.1", 8442);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->limits.maxQueuedBytes, Server::Limits{}.queuedTotal);  // a backstop; the server drops first
    EXPECT_EQ(options->limits.handshakeLimit, 10'000ms);
}

// Two caps work side by side: three waiting connections for each address, five in all. Each makes
// room by aborting the oldest in its own scope, so a newcomer is never the one turned away.
TEST_F(ServerTest, PendingConnectionsAreCappedOldestFirst) {
    Server::Limits limits;
    limits.pendingPerPeer = 3;
    limits.pending = 5;
    makeServer(limits);
    server->listenForDevices({en0}, identity, "mymac.local");

    // One address past its own cap pushes out only its own oldest.
    auto other = local();
    std::vector<std::shared_ptr<FakeConnection>> flood;
    // The ports differ and the address does not, which shows that the cap goes by address. The
    // fourth connection pushes out flood[0], though `other` is older.
    for (int i = 0; i < 4; ++i) flood.push_back(device("192.168.1.66", static_cast<std::uint16_t>(100 + i)));
    EXPECT_TRUE(flood[0]->aborted);
    EXPECT_FALSE(flood[1]->aborted);
    EXPECT_FALSE(other->aborted);
    scheduler.runPending();
    // One from the local peer and three from the flooding address.
    EXPECT_EQ(server->pendingCount(), 4u);

    // The total cap makes room by closing the oldest of all.
    auto a = device("192.168.1.8");
    EXPECT_EQ(server->pendingCount(), 5u);
    // The sixth connection is one too many, so the oldest of all goes, whoever it belongs to:
    // first `other`, then flood[1], since flood[0] went earlier.
    auto b = device("192.168.1.9");
    EXPECT_TRUE(other->aborted);
    auto c = device("192.168.1.10");
    EXPECT_TRUE(flood[1]->aborted);
    EXPECT_FALSE(a->aborted);
    EXPECT_FALSE(b->aborted);
    scheduler.runPending();
    EXPECT_EQ(server->pendingCount(), 5u);

    // The newest still gets its answer.
    EXPECT_EQ(statusLine(ask(get("/app.js", "mymac.local:8443"), c)), "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, SessionsAreCappedPerOwnerOldestFirst) {
    Server::Limits limits;
    limits.sessions = 2;
    makeServer(limits);
    auto one = session();
    auto two = session();
    auto three = session();
    EXPECT_THAT(one->sent, StartsWith("HTTP/1.1 101 "));
    EXPECT_THAT(two->sent, StartsWith("HTTP/1.1 101 "));
    // The local user's own oldest makes room: the newest dashboard always gets in.
    EXPECT_THAT(three->sent, StartsWith("HTTP/1.1 101 "));
    EXPECT_TRUE(one->aborted);
    EXPECT_FALSE(two->aborted);
    EXPECT_EQ(server->sessionCount(), 2u);
    // Upgraded sessions no longer count as pending.
    EXPECT_EQ(server->pendingCount(), 0u);
}

// Sessions are counted for each owner. A device at its own cap replaces its own oldest session,
// devices together cannot take the places kept for the local user, and a device with nothing to
// replace is told to wait.
TEST_F(ServerTest, OneDeviceHoldingEverySessionLocksNobodyOut) {
    // Replaces the fixture's handler so that the test can make up as many devices as it needs.
    server->authenticate = numberedDevice;
    server->listenForDevices({en0}, identity, "mymac.local");
    // All devices share one address here. The token in the cookie makes them different owners, so
    // the cap cannot go by address.
    const auto deviceSession = [&](int device, std::uint16_t port) {
        return session(transport.connect("192.168.1.20", 8443, {"192.168.1.7", port}), "mymac.local:8443",
                       "Cookie: qvx_device=device-" + std::to_string(device) + "\r\n");
    };
    const Server::Limits limits;
    std::vector<std::shared_ptr<FakeConnection>> flood;
    for (int i = 0; i < 256; ++i) flood.push_back(deviceSession(1, static_cast<std::uint16_t>(1000 + i)));
    scheduler.runPending();
    EXPECT_EQ(server->sessionCount(), limits.sessionsPerDevice);
    for (int i = 0; i < 256; ++i) {
        EXPECT_THAT(flood[i]->sent, StartsWith("HTTP/1.1 101 ")) << i;  // each got in, pushing out its oldest
        // Only the newest sessions remain. With a cap of n, those numbered 256 - n and up are
        // open, and each older one was pushed out by a later one.
        EXPECT_EQ(flood[i]->isOpen(), i >= 256 - static_cast<int>(limits.sessionsPerDevice)) << i;
    }
    auto dashboard = session();
    EXPECT_THAT(dashboard->sent, StartsWith("HTTP/1.1 101 "));

    // Devices together leave the local share free; past their room a new device waits for a slot.
    const int devices = static_cast<int>((limits.sessions - limits.localSessions) / limits.sessionsPerDevice);
    for (int d = 2; d <= devices; ++d)
        for (std::size_t i = 0; i < limits.sessionsPerDevice; ++i)
            ASSERT_THAT(deviceSession(d, static_cast<std::uint16_t>(2000 + i))->sent, StartsWith("HTTP/1.1 101 "));
    // The added one is the local dashboard opened above, which counts towards the total but not
    // against the devices' room.
    EXPECT_EQ(server->sessionCount(), limits.sessions - limits.localSessions + 1);
    // This device has no session of its own that could go, and those of others are left alone,
    // hence the 503.
    EXPECT_EQ(statusLine(deviceSession(devices + 1, 3000)->sent), "HTTP/1.1 503 Service Unavailable");
    EXPECT_THAT(deviceSession(1, 3001)->sent, StartsWith("HTTP/1.1 101 "));  // its own oldest makes room

    std::vector<std::shared_ptr<FakeConnection>> local;
    // With the dashboard opened earlier this is one more than the local share while the devices
    // hold all the rest, so the oldest local session has to go.
    for (std::size_t i = 0; i < limits.localSessions; ++i) local.push_back(session());
    EXPECT_TRUE(dashboard->aborted);  // the local user's oldest
    for (const auto& s : local) EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(server->sessionCount(), limits.sessions);
}

TEST_F(ServerTest, SlowClientIsForgottenWhenItsQueueOverflows) {
    auto connection = session();
    EXPECT_EQ(server->sessionCount(), 1u);
    // ENOBUFS is how a full send queue shows up on a connection. The server has to forget the
    // session as it would after any other failure.
    connection->fail({ENOBUFS, std::system_category()});
    scheduler.runPending();
    EXPECT_EQ(server->sessionCount(), 0u);
    server->broadcast(ServerMessage::heartbeat());  // nothing to send to
}

// WebSocket sessions

TEST_F(ServerTest, ALargeStateReachesEveryReader) {
    const ServerMessage big = largeState(2 << 20);
    server->currentMessage = [&] { return big; };
    // Nothing read yet, not even the 101 head: the state still waits in the queue.
    auto fresh = local();
    // Stopped before the upgrade, so even the 101 head stays queued and both large states pile up
    // behind it.
    fresh->stopReading();
    session(fresh);
    auto reading = session();
    const ServerMessage next = largeState(2 << 20, 'y');
    server->broadcast(next);
    fresh->readAll();
    for (const auto& connection : {fresh, reading}) {
        EXPECT_TRUE(connection->isOpen());
        // The first send is the HTTP head, so it is cut off before the rest is read as frames. The
        // different fill letters prove that both states arrived, in order.
        EXPECT_THAT(framesIn(connection->sent.substr(connection->sends[0].size())),
                    ElementsAre(ServerFrame{1, big.json()}, ServerFrame{1, next.json()}));
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(ServerTest, AStateTooLargeToSendIsSaidOnce) {
    Server::Limits limits;
    // The message bound is an eighth of the budget: 1,048,576 / 8 = 131,072 bytes. The state below
    // has over 200,000 and cannot go out.
    limits.queuedTotal = 1 << 20;  // one message may have 128 KiB
    makeServer(limits);
    auto before = session();
    const ServerMessage big = largeState(200'000);
    server->currentMessage = [&] { return big; };
    auto after = session();
    // The upgrade still succeeds and the session stays open. It just begins without a state.
    EXPECT_EQ(after->sends.size(), 1u);  // the 101 head, no state
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], StartsWith("Dashboard state not sent: "));
    EXPECT_THAT(notes[0], HasSubstr("over the 131072 bytes one message may have"));
    server->broadcast(big);
    // The same trouble again adds no second line, so the log does not fill up with every push.
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(before->isOpen());
    EXPECT_TRUE(after->isOpen());

    // Once a state goes out again, the next that cannot is said again.
    server->broadcast(stateMessage("small"));
    EXPECT_THAT(framesIn(after->sends.back()), ElementsAre(ServerFrame{1, stateMessage("small").json()}));
    server->broadcast(big);
    // Sending the small state ended the first spell, so this one counts as new and is noted again.
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(ServerTest, EverySessionGetsTheSameFrame) {
    auto a = session();
    auto b = session();
    // sentFrom tells which buffer a send came from, where comparing sends would only show equal
    // bytes.
    EXPECT_EQ(a->sentFrom[1], b->sentFrom[1]);  // one first state for both
    server->broadcast(stateMessage("changed"));
    server->broadcast(ServerMessage::heartbeat());
    // Counted from the back, 1 is the heartbeat and 2 the changed state. Both sessions were given
    // the same buffer for each.
    for (int back : {1, 2}) EXPECT_EQ(a->sentFrom.end()[-back], b->sentFrom.end()[-back]);
    // A session opened on the state broadcast last is handed that frame.
    server->currentMessage = [] { return stateMessage("changed"); };
    auto c = session();
    EXPECT_EQ(c->sentFrom[1], a->sentFrom.end()[-2]);
    // Frames are let go of once every session has them.
    const std::size_t held = server->frameBytes();
    a->stopReading();
    server->broadcast(ServerMessage::heartbeat());
    // One heartbeat is counted, and only because `a` has not taken it. The other two sessions have
    // read theirs, and they would not add to the sum anyway, as the frame is shared.
    EXPECT_EQ(server->frameBytes(), held + WebSocket::encode(ServerMessage::heartbeat().json()).size());
    a->readAll();
    EXPECT_EQ(server->frameBytes(), held);
}

// Messages sent together reach each session in one write, frame after frame in order; a
// state among them keeps its own frame, remembered for the next session.
TEST_F(ServerTest, MessagesSentTogetherGoInOneWrite) {
    auto a = session();
    auto b = session();
    const std::size_t before = a->sends.size();
    const std::vector<ServerMessage> together{ServerMessage::heartbeat(), ServerMessage::outcome("ok")};
    server->broadcast(std::span<const ServerMessage>(together));
    // Two messages and a single send, whose bytes still parse as two separate frames.
    ASSERT_EQ(a->sends.size(), before + 1);
    EXPECT_EQ(a->sentFrom.back(), b->sentFrom.back());
    EXPECT_THAT(framesIn(a->sends.back()), ElementsAre(ServerFrame{1, ServerMessage::heartbeat().json()},
                                                       ServerFrame{1, ServerMessage::outcome("ok").json()}));

    const std::vector<ServerMessage> withState{ServerMessage::heartbeat(), stateMessage("changed")};
    server->broadcast(std::span<const ServerMessage>(withState));
    // Two more sends this time, the heartbeat and then the state by itself. Joined with others,
    // the state's frame could not be handed to the next session.
    ASSERT_EQ(a->sends.size(), before + 3);
    EXPECT_THAT(framesIn(a->sends.back()), ElementsAre(ServerFrame{1, stateMessage("changed").json()}));
    server->currentMessage = [] { return stateMessage("changed"); };
    auto c = session();
    EXPECT_EQ(c->sentFrom[1], a->sentFrom.back());

    server->broadcast(std::span<const ServerMessage>());  // nothing, and no write
    EXPECT_EQ(a->sends.size(), before + 3);
}

TEST_F(ServerTest, ASessionSendingFasterThanAnyoneTapsIsClosed) {
    const Server::Limits limits;
    // Steady taps, even fast ones, never end a session.
    auto steady = session();
    for (int i = 0; i < 600; ++i) {
        // One tap every 33 ms, since 1000 / 30 is cut to a whole number, or about 30 a second.
        // That is under the 40 a second a session earns, so 600 taps in a row never use it up.
        steady->receive(textFrame("tap"));
        scheduler.advance(std::chrono::milliseconds(1000 / 30));
    }
    EXPECT_TRUE(steady->isOpen());
    EXPECT_EQ(messages.size(), 600u);
    EXPECT_TRUE(notes.empty());

    // A flood gets its burst, then a close frame and a line for the log.
    messages.clear();
    auto flood = session();
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += textFrame("tap");
    flood->receive(burst);
    // The whole burst arrives at one instant, so no time passes in which to earn more. The
    // allowance is handled and the rest of the read is dropped.
    EXPECT_EQ(messages.size(), limits.messageBurst);
    // An empty close frame is the two bytes 0x88 and 0x00. The length has to be given because the
    // second is a zero, where a plain C string would end.
    EXPECT_EQ(flood->sends.back(), std::string("\x88\x00", 2));
    EXPECT_TRUE(flood->closeRequested);
    EXPECT_THAT(notes, ElementsAre("Dashboard local closed: it sent messages faster than anyone taps (over 40 a second)"));
    // The allowance belongs to a session, not to the owner: both are local, and only the flooding
    // one is closed.
    EXPECT_TRUE(steady->isOpen());

    // Pings count as well: each costs an answer.
    auto pinging = session();
    std::string pings;
    for (int i = 0; i < 1000; ++i) pings += clientFrame(WebSocket::Opcode::ping, "p");
    pinging->receive(pings);
    EXPECT_TRUE(pinging->closeRequested);
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(ServerTest, SlowHandlingEarnsAFloodNoMoreMessages) {
    // Each message takes 30 ms to handle, so the reads come no faster than that: only the
    // time the session leaves the server free may earn it more.
    server->onMessage = [this](const std::string& text, const std::string& device, Server::Reply) {
        messages.push_back({text, device});
        // At 40 a second, 30 ms would earn 1.2 messages, more than the one it was spent on. If
        // handling time counted, this flood would pay for itself and never end.
        scheduler.advance(std::chrono::milliseconds(30));
    };
    auto flood = session();
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += textFrame("tap");
    // At most 100 reads of ten messages, so the loop ends even if the server never closes the
    // session.
    for (int read = 0; read < 100 && !flood->closeRequested; ++read) flood->receive(ten);
    EXPECT_TRUE(flood->closeRequested);
    EXPECT_EQ(messages.size(), Server::Limits{}.messageBurst);
    EXPECT_THAT(notes, ElementsAre("Dashboard local closed: it sent messages faster than anyone taps (over 40 a second)"));

    // The same slow messages a second apart never run out.
    messages.clear();
    auto steady = session();
    // Handling still takes 30 ms, but now a free second follows each message, which earns back far
    // more than the one spent.
    for (int i = 0; i < 300; ++i) {
        steady->receive(textFrame("tap"));
        scheduler.advance(std::chrono::seconds(1));
    }
    EXPECT_TRUE(steady->isOpen());
    EXPECT_EQ(messages.size(), 300u);
}

// All unsent bytes share one budget, and a frame queued for many sessions counts once in it. When
// the budget is exceeded, the session with the most unsent bytes is closed first. Apart from that,
// a single reader has a bound of its own.
TEST_F(ServerTest, UnsentBytesStayWithinOneBudgetSlowestDroppedFirst) {
    Server::Limits limits;
    limits.queuedTotal = 4 << 20;
    // A heavy reader sends 3 pings in each of 20 rounds, 60 in all. The raised burst keeps the
    // message limit from closing it before the budget does.
    limits.messageBurst = 1000;
    makeServer(limits);
    const std::string payload(4000, 'p');
    // The unit that fills the budget: 4000 bytes of payload and a 4-byte frame header make 4004.
    // Each reader gets a pong of its own, so unlike a broadcast these are not shared.
    const std::size_t pong = WebSocket::encode(WebSocket::Opcode::pong, payload).size();
    std::vector<std::shared_ptr<FakeConnection>> readers;
    for (int i = 0; i < 200; ++i) {
        readers.push_back(session());
        readers.back()->stopReading();
    }
    // A broadcast to them all counts once.
    const std::size_t before = server->frameBytes();
    // One small frame waits for 200 readers. Counted for each, it would be far more than the 1000
    // bytes allowed here.
    server->broadcast(stateMessage("for everyone"));
    EXPECT_LT(server->frameBytes() - before, 1000u);

    // Every fourth reader asks for three answers a round, the others for one.
    std::size_t worst = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i)
            for (int k = 0; k < (i % 4 == 0 ? 3 : 1); ++k) readers[i]->receive(clientFrame(WebSocket::Opcode::ping, payload));
        // In a round, 50 heavy readers ask for three answers and 150 light ones for one, so 300 in
        // all or 1,201,200 bytes. Three rounds fit into 4,194,304 and the fourth does not, so
        // sessions have to go from then on.
        worst = std::max(worst, server->frameBytes());
    }
    // The total may pass the budget by no more than the one pong just added.
    EXPECT_LE(worst, limits.queuedTotal + pong);
    scheduler.runPending();
    // No light reader went while a heavy one was still open.
    bool heavyOpen = false, lightDropped = false, lightOpen = false;
    for (int i = 0; i < 200; ++i) {
        // Every fourth reader is a heavy one, as in the rounds above.
        if (i % 4 == 0 && readers[i]->isOpen()) heavyOpen = true;
        if (i % 4 != 0) (readers[i]->isOpen() ? lightOpen : lightDropped) = true;
    }
    // Checks the order of dropping: as long as a heavy reader was open, no light one may have
    // gone.
    EXPECT_FALSE(heavyOpen && lightDropped);
    EXPECT_FALSE(heavyOpen);
    EXPECT_TRUE(lightOpen);  // only as many as the budget needs
    ASSERT_FALSE(notes.empty());
    EXPECT_THAT(notes[0], StartsWith("Dashboard local closed: the slowest reader while unsent bytes ("));

    // One reader that stops for good is dropped past its own room, and said.
    makeServer({});
    // makeServer() leaves the log alone, so the lines from the first half have to go before the
    // count below.
    notes.clear();
    auto stalled = session();
    auto fast = session();
    stalled->stopReading();
    // Each state is a little over 20,000 bytes, so about two million are sent in total. The letter
    // changes from one to the next, so each needs a frame of its own.
    for (int i = 0; i < 100; ++i) server->broadcast(largeState(20'000, static_cast<char>('a' + i % 26)));
    EXPECT_TRUE(stalled->aborted);
    // The reader that keeps up gets the same states and is not harmed by the stalled one.
    EXPECT_TRUE(fast->isOpen());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], StartsWith("Dashboard local closed: it stopped reading ("));
}

TEST_F(ServerTest, UpgradeSendsTheHeadThenTheStateFirst) {
    auto connection = session();
    ASSERT_GE(connection->sends.size(), 2u);
    // The answer the WebSocket standard gives for the sample key in upgradeRequest().
    EXPECT_EQ(connection->sends[0], HTTPResponse::switchingProtocols("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    EXPECT_THAT(framesIn(connection->sends[1]), ElementsAre(ServerFrame{1, stateMessage("first").json()}));
    EXPECT_FALSE(connection->closeRequested);
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, ServerWithoutDelegateAnswersLocked) {
    // The fixture's server is taken away first, so its loopback listener does not stand beside the
    // new one.
    server.reset();
    Server bare(transport, scheduler, 8442, 8443, (home.root() / "web").string(), {}, me);
    // No handler is set on this server. Having nobody to ask counts as locked, so it shows nothing
    // instead of failing on an empty function.
    bare.start();
    auto connection = transport.connect("127.0.0.1", 8442, localPeer, me);
    connection->receive(upgradeRequest());
    EXPECT_THAT(framesIn(connection->sent.substr(connection->sends[0].size())),
                ElementsAre(ServerFrame{1, ServerMessage::locked().json()}));
    auto icon = transport.connect("127.0.0.1", 8442, localPeer, me);
    icon->receive(get("/icon/com.apple.Safari.png"));
    EXPECT_EQ(statusLine(icon->sent), "HTTP/1.1 403 Forbidden");
}

TEST_F(ServerTest, FramesBehindTheUpgradeAreHandledAfterTheState) {
    auto connection = local();
    // All in one read. What follows the head must be treated as frames, and only after the session
    // has been given its state.
    connection->receive(upgradeRequest() + textFrame("early") + clientFrame(WebSocket::Opcode::ping, "abc"));
    // The head, the state and the pong. The text frame adds no send because its reply is only kept
    // by the fixture.
    ASSERT_EQ(connection->sends.size(), 3u);
    EXPECT_THAT(framesIn(connection->sends[1]), ElementsAre(ServerFrame{1, stateMessage("first").json()}));
    EXPECT_THAT(framesIn(connection->sends[2]), ElementsAre(ServerFrame{0xA, "abc"}));
    EXPECT_THAT(messages, ElementsAre(std::pair<std::string, std::string>{"early", "local"}));
}

TEST_F(ServerTest, PingPongAndClose) {
    auto connection = session();
    const std::size_t before = connection->sends.size();
    connection->receive(clientFrame(WebSocket::Opcode::ping, "abc"));
    connection->receive(clientFrame(WebSocket::Opcode::pong, "ignored"));
    // One new send for two frames: the ping is answered, the pong is not.
    ASSERT_EQ(connection->sends.size(), before + 1);
    EXPECT_THAT(framesIn(connection->sends.back()), ElementsAre(ServerFrame{0xA, "abc"}));

    // A close is answered with an empty close; what follows it in the read is not handled.
    connection->receive(clientFrame(WebSocket::Opcode::close, "") + textFrame("after"));
    EXPECT_EQ(connection->sends.back(), std::string("\x88\x00", 2));
    EXPECT_TRUE(connection->closeRequested);
    EXPECT_TRUE(messages.empty());
    // Out of the broadcast set before the close went out: nothing follows it.
    EXPECT_EQ(server->sessionCount(), 0u);
    // A client that has been sent a close frame must not receive anything after it, so the session
    // has to be out of the set by now.
    server->broadcast(ServerMessage::heartbeat());
    EXPECT_EQ(connection->sends.back(), std::string("\x88\x00", 2));
}

TEST_F(ServerTest, ProtocolErrorDropsTheSessionWithoutCloseFrame) {
    auto connection = session();
    const std::size_t before = connection->sends.size();
    // WebSocket::encode() makes frames the way a server does, without a mask, which is an error
    // coming from a client.
    connection->receive(textFrame("fine") + WebSocket::encode("unmasked"));
    EXPECT_TRUE(connection->aborted);
    EXPECT_EQ(connection->sends.size(), before);
    // A read is checked as a whole before its frames are acted on, so an error at its end holds
    // back the good frame at its start as well.
    EXPECT_TRUE(messages.empty());  // not even the good frame before it
    EXPECT_EQ(server->sessionCount(), 0u);
}

TEST_F(ServerTest, TextFramesReachTheApplicationInOrderWithTheirOwnReplies) {
    auto first = session();
    auto second = session();
    first->receive(textFrame("one") + textFrame("two"));
    second->receive(textFrame("three"));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].first, "one");
    EXPECT_EQ(messages[1].first, "two");
    EXPECT_EQ(messages[0].second, "local");

    const std::size_t firstBefore = first->sends.size(), secondBefore = second->sends.size();
    // replies[1] came with "two" from the first session. The answer goes back there alone, not to
    // the session that wrote last.
    replies[1](ServerMessage::heartbeat());
    EXPECT_EQ(first->sends.size(), firstBefore + 1);
    EXPECT_EQ(second->sends.size(), secondBefore);
    EXPECT_THAT(framesIn(first->sends.back()), ElementsAre(ServerFrame{1, ServerMessage::heartbeat().json()}));

    // A reply to a session that ended is dropped.
    first->fail();
    scheduler.runPending();
    replies[0](ServerMessage::heartbeat());
    EXPECT_EQ(first->sends.size(), firstBefore + 1);
    server.reset();
    // A reply may be kept longer than the server lives, so calling it then must do nothing rather
    // than reach for a server that is gone.
    replies[2](ServerMessage::heartbeat());  // and one after the server is gone
}

TEST_F(ServerTest, MessageSplitOverReadsWaitsForTheRest) {
    auto connection = session();
    const std::string frame = textFrame("split in two");
    // Five bytes are the two header bytes and three of the four mask bytes, so the cut falls
    // before any payload could be read.
    connection->receive(frame.substr(0, 5));
    EXPECT_TRUE(messages.empty());
    connection->receive(frame.substr(5));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "split in two");
}

TEST_F(ServerTest, BroadcastSendsOneFrameToEverySession) {
    server->broadcast(ServerMessage::heartbeat());  // none open: nothing happens
    // Its place among the connections differs from its place among the sessions, which shows that
    // a broadcast depends on the upgrade and not on the order of arrival.
    auto late = local();  // accepted first, upgraded last
    auto a = session();
    auto b = session();
    auto plain = local();
    plain->receive("GET / HTTP/1.1\r\n");  // not upgraded: not a receiver
    session(late);
    const ServerMessage state = stateMessage("changed");
    server->broadcast(state);
    EXPECT_THAT(framesIn(a->sends.back()), ElementsAre(ServerFrame{1, state.json()}));
    EXPECT_EQ(a->sends.back(), b->sends.back());
    EXPECT_EQ(late->sends.back(), a->sends.back());
    EXPECT_EQ(plain->sent, "");

    // Sessions that went get nothing more; the others still get every push.
    a->endFromPeer();
    b->fail();
    scheduler.runPending();
    const std::size_t aSends = a->sends.size(), bSends = b->sends.size();
    // Two pushes, so that clearing out the ended sessions during one cannot cost the remaining
    // session the next.
    for (const char* text : {"one", "two"}) {
        server->broadcast(stateMessage(text));
        EXPECT_THAT(framesIn(late->sends.back()), ElementsAre(ServerFrame{1, stateMessage(text).json()}));
    }
    EXPECT_EQ(a->sends.size(), aSends);
    EXPECT_EQ(b->sends.size(), bSends);
    // Nothing was even attempted on the two connections that had ended.
    EXPECT_EQ(a->lateSends + b->lateSends, 0u);
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, AStateBroadcastAgainIsTheSameFrameAndNeverAnotherSessionsFirst) {
    auto a = session();
    const ServerMessage state = stateMessage("changed");
    server->broadcast(state);
    const auto first = a->sends.back();
    // Sending an unchanged state again is allowed and gives the same bytes. Nothing is held back
    // as a duplicate.
    server->broadcast(state);
    EXPECT_EQ(a->sends.back(), first);
    // A newcomer's own first state is made from another message; the next broadcast of the
    // earlier one must still send that one.
    server->currentMessage = [] { return stateMessage("newer"); };
    auto b = session();
    // The newcomer's state comes from currentMessage, not from the frame remembered from the last
    // broadcast.
    EXPECT_THAT(framesIn(b->sends.back()), ElementsAre(ServerFrame{1, stateMessage("newer").json()}));
    server->broadcast(state);
    EXPECT_THAT(framesIn(a->sends.back()), ElementsAre(ServerFrame{1, state.json()}));
    EXPECT_THAT(framesIn(b->sends.back()), ElementsAre(ServerFrame{1, state.json()}));
    // A lock in between, then the same state again.
    server->broadcast(ServerMessage::locked());
    // A copy this time, so the state has to be recognised by its content and not by being the same
    // object. The frame sent in between must not be mistaken for it.
    server->broadcast(ServerMessage(state));
    EXPECT_THAT(framesIn(a->sends.back()), ElementsAre(ServerFrame{1, state.json()}));
}

TEST_F(ServerTest, PeerEndingTheSessionRemovesIt) {
    auto connection = session();
    connection->endFromPeer();
    // Unlike an HTTP request whose answer is still due, a session has no use for a half-open
    // connection and is aborted at once.
    EXPECT_TRUE(connection->aborted);
    EXPECT_EQ(server->sessionCount(), 0u);
}

// Device listeners

TEST_F(ServerTest, DeviceListenersFollowTheTargets) {
    const ListenTarget wlan{"wlan0", "10.0.0.2", "255.255.255.0"};
    // Four targets and two listeners. The third repeats the first one's name and address, and the
    // mask is not part of the key. The last has no IPv4 address and is passed over without a
    // failure being reported.
    server->listenForDevices({en0, wlan, {"en0", "192.168.1.20", "255.255.0.0"}, {"bad", "fe80::1", "x"}}, identity,
                             "mymac.local");
    EXPECT_THAT(server->deviceListenerKeys(), ElementsAre("en0 192.168.1.20", "wlan0 10.0.0.2"));
    const ListenOptions* options = transport.options("192.168.1.20", 8443);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->identity, identity);
    EXPECT_EQ(options->limits.maxQueuedBytes, Server::Limits{}.queuedTotal);

    // The same call again makes nothing new.
    server->listenForDevices({en0, wlan}, identity, "mymac.local");
    // The very same options object, not an equal one, so the listener was kept. Remaking it would
    // have disturbed connected devices.
    EXPECT_EQ(transport.options("192.168.1.20", 8443), options);

    server->listenForDevices({wlan}, identity, "mymac.local");
    EXPECT_THAT(server->deviceListenerKeys(), ElementsAre("wlan0 10.0.0.2"));
    // Listeners are matched to the new list, so a target that is no longer named loses its own.
    EXPECT_EQ(transport.options("192.168.1.20", 8443), nullptr);
    EXPECT_TRUE(failures.empty());
}

TEST_F(ServerTest, DeviceListenerPeersMustShareTheSubnet) {
    server->listenForDevices({en0}, identity, "mymac.local");
    EXPECT_NE(device("192.168.1.7"), nullptr);
    EXPECT_EQ(device("10.0.0.5"), nullptr);
    EXPECT_EQ(device("192.168.2.7"), nullptr);
}

TEST_F(ServerTest, DeviceListenerFailures) {
    transport.failNextListen = std::error_code(EADDRNOTAVAIL, std::system_category());
    server->listenForDevices({en0}, identity, "mymac.local");
    EXPECT_THAT(failures, ElementsAre("Could not listen on en0 192.168.1.20"));
    EXPECT_TRUE(server->deviceListenerKeys().empty());

    // A target that failed leaves no entry behind, so the same call simply tries again and now
    // succeeds.
    server->listenForDevices({en0}, identity, "mymac.local");
    ASSERT_THAT(server->deviceListenerKeys(), ElementsAre("en0 192.168.1.20"));
    auto paired = session(device(), "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    transport.failListener("192.168.1.20", 8443, "Network is down");
    // The words differ from those above: this listener was running, so the report gives its key
    // and the cause.
    EXPECT_EQ(failures.back(), "en0 192.168.1.20: Network is down");
    EXPECT_TRUE(server->deviceListenerKeys().empty());
    EXPECT_EQ(server->sessionCount(), 1u);  // its sessions stay
    // The entry went when the listener failed, so a repeated call makes a new one where it would
    // otherwise change nothing.
    server->listenForDevices({en0}, identity, "mymac.local");
    EXPECT_THAT(server->deviceListenerKeys(), ElementsAre("en0 192.168.1.20"));
}

TEST_F(ServerTest, NoIdentityStopsDeviceSessionsOnly) {
    server->listenForDevices({en0}, identity, "mymac.local");
    auto loopback = session();
    auto tablet = session(device(), "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    EXPECT_EQ(server->sessionCount(), 2u);
    // Without an identity there can be no TLS, so the listeners close and the sessions that came
    // through them go as well. Loopback uses none and is not affected.
    server->listenForDevices({en0}, nullptr, "mymac.local");
    EXPECT_TRUE(server->deviceListenerKeys().empty());
    EXPECT_TRUE(tablet->aborted);
    EXPECT_FALSE(loopback->aborted);
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, NewIdentityOrHostNameRemakesTheListener) {
    server->listenForDevices({en0}, identity, "mymac.local");
    auto tablet = session(device(), "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    auto made = test::makeTestIdentity("renamed.local");
    auto renewed = TlsCredentials::fromPem(made.certificatePem, made.keyPem);
    server->listenForDevices({en0}, renewed, "renamed.local");
    // The session was opened under the old identity and name. The device has to connect again and
    // will then meet the new ones.
    EXPECT_TRUE(tablet->aborted);
    const ListenOptions* options = transport.options("192.168.1.20", 8443);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->identity, renewed);
    EXPECT_EQ(statusLine(ask(get("/app.js", "renamed.local:8443"), device())), "HTTP/1.1 200 OK");
    // The name accepted in the Host header changes along with the listener, so the old one is
    // refused from now on.
    EXPECT_EQ(statusLine(ask(get("/app.js", "mymac.local:8443"), device())), "HTTP/1.1 403 Forbidden");
}

TEST_F(ServerTest, DeviceRouterNeedsTheHostNameAndPairing) {
    server->listenForDevices({en0}, identity, "mymac.local");
    // Refused although the address is right and the peer is admitted: a device has to use the host
    // name.
    EXPECT_EQ(statusLine(ask(get("/", "192.168.1.20:8443"), device())), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(bodyOf(ask(get("/session", "mymac.local:8443"), device())),
              R"({"paired":false,"version":")" + server->dashboardVersion() + R"("})");
    // Asking about the session is open to an unpaired device, so that a page can learn it has to
    // pair. Opening a WebSocket is not.
    EXPECT_EQ(statusLine(ask(upgradeRequest("mymac.local:8443"), device())), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(bodyOf(ask(get("/session", "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n"),
                         device())),
              R"({"paired":true,"version":")" + server->dashboardVersion() + R"("})");
}

TEST_F(ServerTest, PortFourFortyThreeAcceptsTheBareHostName) {
    server.reset();
    Server onDefaultPort(transport, scheduler, 8442, 443, (home.root() / "web").string(), {}, me);
    // start() was never called, so device listeners do not depend on the loopback one.
    onDefaultPort.listenForDevices({en0}, identity, "mymac.local");
    // 443 is the default port of https, and clients leave it out of the Host header. Both
    // spellings have to be accepted there.
    for (std::string host : {"mymac.local", "mymac.local:443"}) {
        auto connection = transport.connect("192.168.1.20", 443, {"192.168.1.7", 1});
        ASSERT_NE(connection, nullptr);
        connection->receive(get("/app.js", host));
        EXPECT_EQ(statusLine(connection->sent), "HTTP/1.1 200 OK") << host;
    }
}

TEST_F(ServerTest, LabelsOfSessions) {
    server->listenForDevices({en0}, identity, "mymac.local");
    auto tablet = session(device(), "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    // The cookie is the kitchen tablet's, but on loopback it is ignored: the session is labelled
    // "local", not with the device's name.
    auto loopback = session(nullptr, "localhost:8442", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    tablet->receive(textFrame("a"));
    loopback->receive(textFrame("b"));
    EXPECT_THAT(messages, ElementsAre(std::pair<std::string, std::string>{"a", "Kitchen tablet (1f2e3d4c5b6a7988)"},
                                      std::pair<std::string, std::string>{"b", "local"}));
}

TEST_F(ServerTest, DisconnectClosesOnlyThatDevicesSessions) {
    server->listenForDevices({en0}, identity, "mymac.local");
    auto tablet = session(device(), "mymac.local:8443", "Cookie: qvx_device=kitchen-token-0123456789\r\n");
    auto handset = session(device("192.168.1.8"), "mymac.local:8443", "Cookie: qvx_device=phone-token-01234567890\r\n");
    auto loopback = session();
    tablet->receive(textFrame("before"));
    // Goes by the device's id, so the other device on the same listener and the local dashboard
    // stay connected.
    server->disconnect(kitchen.id);
    EXPECT_TRUE(tablet->aborted);
    EXPECT_FALSE(handset->aborted);
    EXPECT_FALSE(loopback->aborted);
    const std::size_t tabletSends = tablet->sends.size();
    // The reply was handed out while the session was open. Using it now must not bring the session
    // back or send anything.
    replies[0](ServerMessage::heartbeat());
    server->broadcast(ServerMessage::heartbeat());
    EXPECT_EQ(tablet->sends.size(), tabletSends);
    EXPECT_THAT(framesIn(handset->sends.back()), ElementsAre(ServerFrame{1, ServerMessage::heartbeat().json()}));
}

// Pairing

TEST_F(ServerTest, PairingBodySplitOverTwoReads) {
    server->listenForDevices({en0}, identity, "mymac.local");
    const std::string body = R"({"code":"123456","name":"Ph"})";  // 29 bytes
    const std::string padded = body + " ";                          // 30
    auto connection = device();
    // The head announces 30 bytes and only 10 come with it, so the server has to wait and must not
    // ask `pair` yet.
    connection->receive(pairRequest(padded.substr(0, 10), 30));
    EXPECT_EQ(connection->sent, "");
    EXPECT_TRUE(pairings.empty());
    // These 20 bytes complete the 30, and what follows is cut off. The body ends with the padding
    // space, which JSON allows after a value.
    connection->receive(padded.substr(10) + "ignored trailing bytes");
    EXPECT_THAT(pairings, ElementsAre(std::pair<std::string, std::string>{"123456", "Ph"}));
    EXPECT_EQ(connection->sent, HTTPResponse::json(R"({"paired":true})", 200, "OK",
                                                   HTTPResponse::deviceCookie("new-token-abcdefghijklmnop")));
}

TEST_F(ServerTest, PairingRefusals) {
    server->listenForDevices({en0}, identity, "mymac.local");
    const std::string refused = HTTPResponse::json(R"({"paired":false})", 403, "Forbidden");
    EXPECT_EQ(ask(pairRequest(R"({"code":"654321"})", 17), device()), refused);  // pair says no
    // Five digits are turned down before `pair` is asked, yet the answer is the same as for a
    // wrong code.
    EXPECT_EQ(ask(pairRequest(R"({"code":"12345"})", 16), device()), refused);   // not a code
    EXPECT_EQ(statusLine(ask(pairRequest("", 0), device())), "HTTP/1.1 400 Bad Request");

    // Locking while the body is on its way gives the plain refusal.
    auto connection = device();
    // Seven of the 17 announced bytes. The other ten arrive after the lock, so the lock has to be
    // checked again when the body is complete.
    connection->receive(pairRequest(R"({"code")", 17));
    locked = true;
    connection->receive(R"(:"123456"})");
    EXPECT_EQ(connection->sent, HTTPResponse::plain(403, "Forbidden"));
    // Only the first request of this test got as far as `pair`. Neither the malformed code, the
    // empty body nor the valid code sent under the lock was tried.
    EXPECT_EQ(pairings.size(), 1u);
}

TEST_F(ServerTest, ServerGoneClosesEveryConnection) {
    auto a = session();
    auto b = local();
    server.reset();
    EXPECT_TRUE(a->aborted);
    EXPECT_TRUE(b->aborted);
    // Reports of these closes may still be waiting. Running them now must not touch the server,
    // which no longer exists.
    scheduler.runPending();
}

}  // namespace
}  // namespace panelwick
