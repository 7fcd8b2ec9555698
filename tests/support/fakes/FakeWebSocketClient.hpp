// A WebSocket client whose connections a test drives: their states, their messages and what
// they were sent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/meeting/WebSocketClient.hpp"

namespace panelwick::test {

// Stands in for one socket: it records what the code under test asks for and holds the callback of
// its receive until the test completes it through deliver(). State changes are reported only when
// the test calls reach(); start() and cancel() report nothing by themselves.
class FakeWebSocketConnection : public WebSocketConnection {
public:
    explicit FakeWebSocketConnection(std::string a) : address(std::move(a)) {}

    void start() override { started = true; }
    void receive(std::function<void(std::optional<std::string>, bool)> done) override {
        ++receives;
        // One receive is armed at a time: a second call replaces the first callback, which is then
        // never run.
        pending = std::move(done);
    }
    void send(std::string text) override { sent.push_back(std::move(text)); }
    void cancel() override {
        cancelled = true;
        pending = nullptr;
    }

    // What the peer does.
    void reach(State state) {
        if (onState) onState(state);
    }
    // Completes the armed receive; false when none was armed.
    bool deliver(std::optional<std::string> message, bool ended = false) {
        if (!pending) return false;
        auto done = std::move(pending);
        // Cleared before the call, since the callback may arm the next receive at once and
        // clearing afterwards would wipe it.
        pending = nullptr;
        done(std::move(message), ended);
        return true;
    }

    std::string address;
    bool started = false, cancelled = false;
    int receives = 0;
    std::vector<std::string> sent;
    std::function<void(std::optional<std::string>, bool)> pending;
};

// Shares ownership of each connection, so a test can still inspect one after the code under test
// has let go of it.
class FakeWebSocketClient : public WebSocketClient {
public:
    std::shared_ptr<WebSocketConnection> connect(const std::string& address) override {
        auto connection = std::make_shared<FakeWebSocketConnection>(address);
        made.push_back(connection);
        return connection;
    }
    // Needs an earlier connect(): back() on an empty vector is undefined.
    FakeWebSocketConnection& last() { return *made.back(); }

    std::vector<std::shared_ptr<FakeWebSocketConnection>> made;
};

}  // namespace panelwick::test
