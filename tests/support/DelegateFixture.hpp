// An application delegate on platform doubles and controller doubles, in a throw-away
// home, with a dashboard that can connect over the fake transport.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/AppDelegate.hpp"
#include "core/http/WebSocket.hpp"
#include "support/fakes/FakeControllers.hpp"
#include "support/fakes/FakePlatform.hpp"
#include "support/ServerFrames.hpp"

namespace panelwick::test {

namespace fs = std::filesystem;

// The smallest configuration on the test ports, with nothing optional switched on.
inline constexpr const char* bareConfig =
    "server: {port: 18443, local_port: 18442}\n"
    "lock_button: false\nupdates: false\nsystem: false\napps: false\nnext_meeting: false\n"
    "focus: false\ncapture_buttons: false\nkeep_awake: false\nnew_items: false\n";

// The bare configuration with top-level keys set or added: each line of `extra` is one
// "key: value" in flow style.
inline std::string configWith(const std::string& extra) {
    std::vector<std::pair<std::string, std::string>> keys;
    auto set = [&](const std::string& line) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) return;
        const auto key = line.substr(0, colon);
        for (auto& [k, v] : keys)
            if (k == key) {
                v = line;
                return;
            }
        keys.emplace_back(key, line);
    };
    std::istringstream bare(bareConfig), more(extra);
    for (std::string line; std::getline(bare, line);) set(line);
    for (std::string line; std::getline(more, line);) set(line);
    std::string out;
    for (const auto& [k, line] : keys) out += line + "\n";
    return out;
}

// A dashboard on the loopback listener: what the server sent it, as messages.
struct Dashboard {
    std::shared_ptr<FakeConnection> connection;

    // The JSON of every text frame sent since the upgrade answer.
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> out;
        const std::string& bytes = connection->sent;
        std::size_t at = bytes.find("\r\n\r\n");
        if (at == std::string::npos) return out;
        at += 4;
        for (const auto& frame : framesIn(std::string_view(bytes).substr(at)))
            if (frame.opcode == 1) out.push_back(nlohmann::json::parse(frame.payload));
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.value("type", ""));
        return out;
    }
    nlohmann::json last() const {
        auto all = messages();
        return all.empty() ? nlohmann::json() : all.back();
    }
    // Sends one text frame, masked as a browser does.
    void send(std::string_view text) const {
        connection->receive(WebSocket::encodeClient(WebSocket::Opcode::text, text, {0x21, 0x43, 0x65, 0x07}));
    }
};

class DelegateFixture : public ::testing::Test, public FakePlatform {
protected:
    DelegateFixture() {
        // As without a display, until a test says otherwise.
        windowSystem.trusted = false;
        fs::create_directories(cwd);
        errFD = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    ~DelegateFixture() override {
        delegate.reset();
        ::close(errFD);
    }

    void make(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "/usr/bin/panelwick");
        delegate = std::make_unique<AppDelegate>(
            platform(), AppDelegate::Options{.arguments = {args}, .workingFolder = cwd.string(), .errorFD = errFD},
            &factory);
    }
    // Writes the configuration file and starts the agent on it.
    void start(const std::string& config = bareConfig, std::vector<std::string> args = {}) {
        writeConfig(config, 1'000);
        make(std::move(args));
        delegate->applicationDidFinishLaunching();
        scheduler.runPending();
    }
    // The configuration file with its modification time set, in seconds since 1970.
    void writeConfig(const std::string& text, std::int64_t mtime) {
        TempHome::write(configPath, text);
        setMtime(mtime);
    }
    void setMtime(std::int64_t mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, configPath.c_str(), times, 0), 0);
    }

    // Log lines without their times.
    static std::vector<std::string> linesOf(const fs::path& file) {
        std::vector<std::string> out;
        std::istringstream in(TempHome::read(file).value_or(""));
        for (std::string line; std::getline(in, line);) out.push_back(line.size() > 22 ? line.substr(22) : line);
        return out;
    }
    std::vector<std::string> agentLog() const { return linesOf(logsFolder() / "agent.log"); }
    std::vector<std::string> actionLog() const { return linesOf(logsFolder() / "actions.log"); }
    fs::path logsFolder() const { return fs::path(paths.logsFolder()); }

    Dashboard connect(std::uint16_t port = 18442) {
        auto connection = transport.connect("127.0.0.1", port, {"127.0.0.1", nextPeerPort++}, ::getuid());
        EXPECT_TRUE(connection) << "nothing listens on " << port;
        if (!connection) return {};
        const std::string host = "127.0.0.1:" + std::to_string(port);
        connection->receive("GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        scheduler.runPending();
        return {connection};
    }

    Events events;
    FakeControllerFactory factory{platform(), events};
    fs::path cwd = home.root() / "work";
    fs::path configPath = cwd / "config" / "panelwick.yaml";
    int errFD = -1;
    std::uint16_t nextPeerPort = 50000;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace panelwick::test
