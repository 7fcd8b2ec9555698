/*
 * Runs one WebSocket link to the meeting app and turns what arrives into a saved token or a new
 * state_. connect() opens the link with the kept token, readiness starts the reading, and
 * received() asks for the next message until the link ends. Link events carry the connection they
 * were made for and are dropped once connection_ is another one or empty. The owner's callbacks
 * may drop or replace the link from inside, so connection_ is compared again after them.
 */
#include "agent/meeting/TeamsInterface.hpp"

#include "agent/pairing/AccessStore.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

using State = WebSocketConnection::State;

TeamsInterface::TeamsInterface(WebSocketClient& client, AccessStore& store, std::uint16_t port)
    : client_(client), store_(store), port_(port), self_(std::make_shared<TeamsInterface*>(this)) {}

// The slot is nulled before cancel(), so a callback set off by the cancelling finds null and
// leaves the dying object alone.
TeamsInterface::~TeamsInterface() {
    *self_ = nullptr;
    if (auto connection = std::move(connection_)) connection->cancel();
}

void TeamsInterface::connect() {
    const auto token = store_.loadTeamsToken();
    auto connection = client_.connect(TeamsAPI::address(token, port_));
    if (!connection) return;
    // Set before start(): stateChanged() drops events of any connection that is not connection_,
    // the first ones included.
    connection_ = connection;
    std::weak_ptr<TeamsInterface*> weak = self_;
    // The handler is stored in the connection itself, so a strong pointer here would keep the
    // connection alive through its own handler.
    std::weak_ptr<WebSocketConnection> weakConnection = connection;
    connection->onState = [weak, weakConnection](State state) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !*self || !connection) return;
        (*self)->stateChanged(connection, state);
    };
    connection->start();
}

void TeamsInterface::stateChanged(const Connection& connection, State state) {
    if (connection != connection_) return;  // a stale connection
    switch (state) {
        case State::ready:
            ready_ = true;
            tell("Teams: connected to its control interface");
            if (onReady) onReady();
            if (connection == connection_) receive(connection);
            break;
        case State::waiting:
        case State::failed:
        case State::cancelled:
            // ready_ is read before disconnect() clears it: a link that was ready once ends
            // without this text.
            if (!ready_)
                tell("Teams: its control interface is not there (port " + std::to_string(port_) +
                     "); using keyboard shortcuts");
            // Dropped before onEnd, so a link the owner opens inside onEnd is not torn down here
            // afterwards.
            disconnect();
            if (onEnd) onEnd(false);
            break;
        case State::preparing: break;
    }
}

void TeamsInterface::receive(const Connection& connection) {
    std::weak_ptr<TeamsInterface*> weak = self_;
    std::weak_ptr<WebSocketConnection> weakConnection = connection;
    connection->receive([weak, weakConnection](std::optional<std::string> message, bool ended) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !*self || !connection) return;
        (*self)->received(connection, std::move(message), ended);
    });
}

void TeamsInterface::received(const Connection& connection, std::optional<std::string> message, bool ended) {
    if (connection != connection_) return;
    // One call may bring a message and the end together; the message is handled first.
    if (message && !message->empty()) {
        const auto incoming = TeamsAPI::parse(text::repairUTF8(*message));
        if (const auto* token = std::get_if<TeamsAPI::TokenRefresh>(&incoming)) {
            // Only the app that answers on the current, ready connection may hand us a token.
            if (ready_) {
                store_.saveTeamsToken(token->token);
                tell("Teams: approved this app");
            }
        } else if (const auto* update = std::get_if<TeamsAPI::StateUpdate>(&incoming)) {
            state_ = update->view;
            if (onUpdate) onUpdate();
        }
    }
    if (connection != connection_) return;  // a callback above replaced it
    if (!ended) {
        receive(connection);
    } else {
        disconnect();
        if (onEnd) onEnd(true);
    }
}

void TeamsInterface::disconnect() {
    // connection_ is emptied before cancel(), so a cancelled event it causes counts as stale and
    // onEnd stays silent.
    auto connection = std::move(connection_);
    connection_.reset();
    ready_ = false;
    state_.reset();
    if (connection) connection->cancel();
}

void TeamsInterface::send(MeetingCommand command) {
    // The id moves only when a command is sent: after ids 1 to 3 on one link, the next link begins
    // with 4.
    if (ready_ && connection_) connection_->send(TeamsAPI::request(command, ++requestID_));
}

void TeamsInterface::tell(const std::string& text) {
    if (report) report(text);
}

}  // namespace panelwick
