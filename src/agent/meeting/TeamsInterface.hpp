// The meeting app's control interface: one WebSocket link on the loopback address, the
// token it hands us, its receive loop and the meeting updates it pushes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/meeting/TeamsMeeting.hpp"
#include "platform/meeting/WebSocketClient.hpp"

namespace panelwick {

class AccessStore;

class TeamsInterface {
public:
    TeamsInterface(WebSocketClient& client, AccessStore& store, std::uint16_t port);
    ~TeamsInterface();
    TeamsInterface(const TeamsInterface&) = delete;
    TeamsInterface& operator=(const TeamsInterface&) = delete;

    // The link became ready.
    std::function<void()> onReady;
    // A meeting update arrived.
    std::function<void()> onUpdate;
    // The link ended by itself (refused, failed or closed by the app), not by disconnect();
    // `inLoop` when the receive loop saw the end.
    std::function<void(bool inLoop)> onEnd;
    std::function<void(const std::string&)> report;

    // Whether a link is there (connecting or ready).
    bool connected() const { return connection_ != nullptr; }
    bool ready() const { return ready_; }
    // The last update on the ready link; none before the first one.
    const std::optional<MeetingView>& state() const { return state_; }

    // Makes a link with the kept token and starts it; nothing when the address is refused.
    void connect();
    // Drops the link, its readiness and its state; reports nothing.
    void disconnect();
    // One command over the ready link, the ids counting up across links; ignored otherwise.
    void send(MeetingCommand command);

private:
    using Connection = std::shared_ptr<WebSocketConnection>;
    void stateChanged(const Connection& connection, WebSocketConnection::State state);
    void receive(const Connection& connection);
    void received(const Connection& connection, std::optional<std::string> message, bool ended);
    void tell(const std::string& text);

    WebSocketClient& client_;
    AccessStore& store_;
    std::uint16_t port_;
    std::shared_ptr<TeamsInterface*> self_;
    Connection connection_;
    bool ready_ = false;
    std::optional<MeetingView> state_;
    std::int64_t requestID_ = 0;
};

}  // namespace panelwick
