// Pairing as a device does it, against the real delegate, server, TLS identity and key
// store on loopback: the network system double reports 127.0.0.2/8 behind a trusted router,
// and curl, pinning the certificate's key, pairs and then opens the WebSocket.
#include <arpa/inet.h>
#include <asio.hpp>
#include <fcntl.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "agent/AppDelegate.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "core/base/Base64.hpp"
#include "core/http/Router.hpp"
#include "platform/pairing/KeyStore.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/pairing/SystemRandom.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "platform/pairing/Transport.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "support/fakes/FakePlatform.hpp"
#include "support/OnLoop.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using test::TempHome;

// Stands both in the saved trust list and in the neighbour table below; that match makes the
// loopback link a trusted one.
constexpr const char* router = "02:00:5e:00:00:01";

// A port nothing listens on right now at that loopback address.
std::uint16_t freePort(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind has the kernel choose a free one, which getsockname reads
    // back. If either call fails the result stays 0, and SetUp's check for at least 1024 catches
    // it.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    socklen_t length = sizeof in;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0)
        port = ntohs(in.sin_port);
    ::close(fd);
    return port;
}

// The pin as curl takes it: "sha256//" and the digest in Base64.
std::string curlPin(const std::string& hexPin) {
    // The pin is hexadecimal, two digits to a byte, while curl wants Base64 of the raw bytes: 0aff
    // becomes 10 and 255 before encoding.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hexPin.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hexPin.substr(i, 2), nullptr, 16)));
    return "sha256//" + base64::encode(bytes);
}

// Gives the pairing window a callback that ignores its text; the tests read the code and link from
// the window's state.
class QuietWindows : public ControllerFactory {
public:
    using ControllerFactory::ControllerFactory;
    std::unique_ptr<PairingWindow> pairingWindow() override {
        return std::make_unique<PairingWindow>([](std::string_view) {});
    }
};

// The loop thread runs the context with the delegate and its server, while the test thread runs
// curl and waits. Calls into the running delegate belong on the loop, so they go through onLoop
// and copy their results out.
class DevicePairingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        host = NetworkWatcher::hostName();
        // Leaving SetUp here means that the loop thread and the descriptor do not exist yet.
        // TearDown still runs and has to cope with that.
        if (!SelfCertificate::isUsable(host)) GTEST_SKIP() << "this machine's name cannot stand in a certificate";
        localPort = freePort("127.0.0.1");
        devicePort = freePort("127.0.0.2");
        ASSERT_GE(localPort, 1024);
        ASSERT_GE(devicePort, 1024);

        const auto work = home.root() / "work";
        TempHome::write(work / "config.yaml",
                        "server: {port: " + std::to_string(devicePort) + ", local_port: " + std::to_string(localPort) +
                            "}\nlock_button: false\nupdates: false\nsystem: false\napps: false\n"
                            "next_meeting: false\nfocus: false\ncapture_buttons: false\nkeep_awake: false\n"
                            "new_items: false\n");
        TempHome::write(work / "Dashboard" / "index.html", "<!doctype html><title>Dashboard</title>");
        TempHome::write(work / "Dashboard" / "app.js", "connect();");
        TempHome::write(work / "Dashboard" / "style.css", "body{margin:0}");
        // Written before launch, because the router must be trusted when the first network check
        // reports; otherwise no device listener would open.
        TempHome::write(home.supportFolder() / "networks.json",
                        std::string("[{\"router\":\"") + router + "\",\"label\":\"Trusted for the test\"}]");

        network.interfaces = {{"lo", NetworkLink::Kind::ethernet}};
        network.addressList = std::vector<NetworkSystem::Address>{{"lo", "127.0.0.2", "255.0.0.0"}};
        // Addresses in this table are hexadecimal with their bytes reversed: 0100007F is
        // 127.0.0.1. The zero destination and mask make it the default route, and flags 0003 mean
        // up and through a gateway.
        network.routes = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                         "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        network.neighbours = std::string("IP address       HW type     Flags       HW address            Mask     Device\n"
                                         "127.0.0.1        0x1         0x2         ") +
                             router + "     *        lo\n";

        errFD = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        loop = std::thread([this] { context.run(); });
        onLoop([&, work] {
            scheduler = makeLinuxScheduler(context);
            workers = makeLinuxWorkerPool(*scheduler, 2);
            transport = makeLinuxTransport(context);
            // The real parts replace the fakes before platform() goes to the factory and the
            // delegate. The network and the paths stay faked.
            fakes.use<Scheduler>(*scheduler);
            fakes.use<WorkerPool>(*workers);
            fakes.use<Transport>(*transport);
            fakes.use<RandomSource>(*random);
            fakes.use<KeyStore>(*keys);
            factory = std::make_unique<QuietWindows>(fakes.platform());
            const std::vector<std::string> args{"panelwick", "--config", (work / "config.yaml").string(), "--dashboard",
                                                (work / "Dashboard").string()};
            delegate = std::make_unique<AppDelegate>(
                fakes.platform(), AppDelegate::Options{.arguments = {args}, .workingFolder = work.string(), .errorFD = errFD},
                factory.get());
            delegate->applicationDidFinishLaunching();
        });
        // The first network check runs on a worker; its report opens the device listener.
        const std::vector<std::string> wanted{"lo 127.0.0.2"};
        // Launching returns before the listener exists, so this polls: 400 rounds of 25 ms are
        // about ten seconds. A key is the interface name and its address.
        for (int i = 0; i < 400 && listenerKeys() != wanted; ++i) std::this_thread::sleep_for(25ms);
        ASSERT_EQ(listenerKeys(), wanted) << delegate->statusText();
        onLoop([&] {
            pin = *delegate->identityPin();
            certificatePem = crypto::pem(delegate->identity()->leaf());
        });
        caFile = (home.root() / "ca.pem").string();
        TempHome::write(caFile, certificatePem);
        origin = "https://" + host + ":" + std::to_string(devicePort);
    }

    // The order matters. The delegate and factory go first, on the loop thread, then the workers.
    // Releasing the guard lets run() return; without that, join() would wait forever. The
    // transport and scheduler go once the loop has stopped. If SetUp ended early the thread was
    // never started, and this part is passed over.
    void TearDown() override {
        if (loop.joinable()) {
            onLoop([this] {
                delegate.reset();
                factory.reset();
            });
            workers.reset();
            guard.reset();
            loop.join();
            transport.reset();
            scheduler.reset();
        }
        if (errFD >= 0) ::close(errFD);
    }

    // Callers capture locals by reference and read them on the next line, so this must not return
    // before the work has run.
    template <class Work>
    void onLoop(Work work) {
        test::onLoop(context, work);
    }

    std::vector<std::string> listenerKeys() {
        std::vector<std::string> keys;
        onLoop([&] {
            // Either can still be missing while the agent starts; the list is then empty and the
            // wait in SetUp goes on.
            if (delegate && delegate->server()) keys = delegate->server()->deviceListenerKeys();
        });
        return keys;
    }

    // A new pairing; gives its code.
    std::string startPairing() {
        std::string code;
        // Code and link are taken in the same turn as the start, so both belong to this pairing.
        onLoop([&] {
            delegate->startPairing();
            code = delegate->pairingWindow().shown()->code;
            link = delegate->pairingWindow().shown()->link;
        });
        return code;
    }

    // curl to the device listener, trusting the agent's certificate and pinning its key.
    ProcessResult curl(std::vector<std::string> arguments, std::string pinned = "") {
        const std::vector<std::string> common = {
            "-sS", "--max-time", "10", "-D", "-", "--cacert", caFile, "--pinnedpubkey",
            pinned.empty() ? curlPin(pin) : pinned, "--resolve", host + ":" + std::to_string(devicePort) + ":127.0.0.2",
            "-H", "Origin: " + origin};
        // The common options go in front so that a test can override them: with curl a later
        // --max-time 3 wins over the 10 here.
        arguments.insert(arguments.begin(), common.begin(), common.end());
        ProcessRequest request;
        request.program = "curl";
        request.arguments = std::move(arguments);
        request.timeLimit = 30s;
        // This blocks the test thread and not the loop, so the agent can answer while curl waits.
        return runner->run(request);
    }
    // The cookie received goes into the jar for later requests. Code and name are put into the
    // JSON unescaped, so they must not hold quotes or backslashes.
    ProcessResult pair(const std::string& code, const std::string& name = "Curl") {
        return curl({"-H", "Content-Type: application/json", "--data-binary",
                     "{\"code\":\"" + code + "\",\"name\":\"" + name + "\"}", "-c", jar, origin + "/pair"});
    }

    // Drops the first 22 characters of each line, so tests compare the device, the action and the
    // outcome. A line of 22 or fewer is kept whole, and a missing file gives an empty list.
    std::vector<std::string> actionLog() {
        std::vector<std::string> out;
        std::istringstream in(TempHome::read(home.root() / "state" / "QVX-Panelwick" / "actions.log").value_or(""));
        for (std::string line; std::getline(in, line);) out.push_back(line.size() > 22 ? line.substr(22) : line);
        return out;
    }

    test::FakePlatform fakes;
    TempHome& home = fakes.home;
    test::FakeNetworkSystem& network = fakes.network;
    std::unique_ptr<RandomSource> random = makeLinuxRandomSource();
    // A real key store, but with its folder inside the faked support folder.
    std::unique_ptr<KeyStore> keys = makeLinuxKeyStore(fakes.paths.supportFolder() + "/keys");

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(context);
    std::thread loop;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<ControllerFactory> factory;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<ProcessRunner> runner = makeLinuxProcessRunner();

    std::string host, pin, certificatePem, caFile, origin, link;
    std::string jar = (home.root() / "cookies.txt").string();
    std::uint16_t localPort = 0, devicePort = 0;
    int errFD = -1;
};

TEST_F(DevicePairingEndToEnd, CurlPairsWithThePinnedKeyAndOpensTheWebSocket) {
    const std::string code = startPairing();
    // The last 32 characters come from the link itself, so this fixes the layout and the length of
    // the token but not its value.
    EXPECT_EQ(link, origin + "/#k=" + pin + "&t=" + link.substr(link.size() - 32));

    // Another key pinned: curl ends the handshake before a byte is sent.
    auto wrongPin = curl({"-H", "Content-Type: application/json", "--data-binary", "{\"code\":\"" + code + "\"}",
                          origin + "/pair"},
                         "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_FALSE(wrongPin.succeeded());
    EXPECT_THAT(wrongPin.errorOutput, HasSubstr("pinned public key"));
    // An empty log shows that no pairing attempt was made, and the same code is still good for the
    // next request.
    EXPECT_TRUE(actionLog().empty());

    auto paired = pair(code);
    ASSERT_TRUE(paired.succeeded()) << paired.errorOutput;
    EXPECT_THAT(paired.output, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(paired.output, HasSubstr("\"paired\":true"));
    const auto cookies = TempHome::read(jar).value_or("");
    EXPECT_THAT(cookies, HasSubstr(std::string(Router::cookieName)));
    std::vector<Device> devices;
    onLoop([&] { devices = delegate->pairing().devices(); });
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Curl");
    EXPECT_EQ(actionLog().back(), "Curl (" + devices[0].id + ")  pair  ok");

    // The WebSocket with that cookie: the upgrade, then the state as the first frame.
    auto socket = curl({"--http1.1", "-N", "--max-time", "3", "-b", jar, "-H", "Connection: Upgrade", "-H",
                        "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13", "-H",
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", origin + "/ws"});
    // An accepted WebSocket stays open until curl reaches its three-second limit and reports a
    // failure, so the output is checked and not succeeded().
    EXPECT_THAT(socket.output, StartsWith("HTTP/1.1 101 Switching Protocols\r\n")) << socket.errorOutput;
    // This value is computed from the Sec-WebSocket-Key sent above, as the WebSocket standard lays
    // down, so the two strings can only be changed together.
    EXPECT_THAT(socket.output, HasSubstr("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    // Frames from a server are not masked, so the JSON can be found in the output as plain text.
    EXPECT_THAT(socket.output, HasSubstr("\"type\":\"state\""));

    // Without the cookie the same request is refused.
    auto stranger = curl({"--http1.1", "--max-time", "3", "-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H",
                          "Sec-WebSocket-Version: 13", "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                          origin + "/ws"});
    EXPECT_THAT(stranger.output, Not(StartsWith("HTTP/1.1 101")));
}

TEST_F(DevicePairingEndToEnd, FiveWrongCodesEndThePairing) {
    const std::string code = startPairing();
    // The code is not known beforehand, so the wrong one has to step aside if the two happen to be
    // equal.
    const std::string wrong = code == "000000" ? "000001" : "000000";
    for (int i = 0; i < 5; ++i) {
        auto refused = pair(wrong);
        EXPECT_THAT(refused.output, StartsWith("HTTP/1.1 403 Forbidden\r\n")) << i << refused.errorOutput;
        EXPECT_THAT(refused.output, HasSubstr("\"paired\":false"));
    }
    auto late = pair(code);
    EXPECT_THAT(late.output, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    std::size_t count = 0;
    onLoop([&] { count = delegate->pairing().devices().size(); });
    EXPECT_EQ(count, 0u);
    // Six requests leave five lines: the late one, with the right code, is refused without an
    // entry because the pairing has already ended.
    EXPECT_EQ(actionLog(), std::vector<std::string>(5, "unpaired  pair  refused"));
}

}  // namespace
}  // namespace panelwick
