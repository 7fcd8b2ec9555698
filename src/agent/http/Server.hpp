// The dashboard server: the loopback listener for the browser on this computer, one TLS
// listener per trusted interface for paired devices, plain HTTP answers and WebSocket
// sessions. Everything runs on the main thread; what the server needs of the application
// it asks through the callbacks, whose defaults answer as if the screen were locked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pairing/NetworkPolicy.hpp"
#include "core/pairing/Pairing.hpp"
#include "core/protocol/Protocol.hpp"
#include "platform/common/Host.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/pairing/Transport.hpp"

namespace panelwick {

class Router;
class TlsCredentials;

class Server {
public:
    // The now-playing artwork: the name the state message shows, and its JPEG bytes.
    struct Artwork {
        std::string name;
        std::string jpeg;
    };
    // Sends one message to the session it was handed out for; does nothing once that
    // session has ended. Main thread only.
    using Reply = std::function<void(const ServerMessage&)>;

    // What a flood of connections, one slow reader or one busy session can take of the server.
    struct Limits {
        std::chrono::milliseconds requestTime{10'000};    // head and body, from accept
        std::chrono::milliseconds handshakeTime{10'000};  // TLS, before the request time starts
        std::size_t pendingPerPeer = 32;  // connections not yet upgraded, from one address
        std::size_t pending = 128;        // ... and from all of them
        std::size_t sessions = 256;       // open WebSockets
        // The local user's sessions, and the slots the paired devices together leave free for them.
        std::size_t localSessions = 128;
        std::size_t sessionsPerDevice = 8;  // one paired device's sessions
        // Unsent bytes one session may hold before it is dropped: at least this, and room for
        // `roomInMessages` of the largest message sent so far.
        std::size_t queuedBytes = 1 << 20;
        std::size_t roomInMessages = 4;
        // Unsent bytes of all sessions together (a frame shared by many counts once); past it
        // the slowest readers are dropped. A message over an eighth of it is not sent.
        std::size_t queuedTotal = 64 << 20;
        // Messages a session may send: a burst, then so many a second.
        std::size_t messageBurst = 120;
        std::size_t messagesPerSecond = 40;
    };

    // Nothing listens until start(). `devicePort` 0 lets each device listener pick a free port
    // (tests); `user` is the only user whose processes the loopback listener serves.
    Server(Transport& transport, Scheduler& scheduler, std::uint16_t localPort, std::uint16_t devicePort,
           std::string dashboard);
    Server(Transport& transport, Scheduler& scheduler, std::uint16_t localPort, std::uint16_t devicePort,
           std::string dashboard, Limits limits, uid_t user = host::user());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::function<bool()> isLocked = [] { return true; };
    std::function<ServerMessage()> currentMessage = [] { return ServerMessage::locked(); };
    std::function<std::optional<std::string>(const std::string& bundleID)> icon = [](const std::string&) {
        return std::optional<std::string>();
    };
    std::function<std::optional<Artwork>()> art = [] { return std::optional<Artwork>(); };
    // One text frame from a dashboard, the sender's label for the action log, and its reply.
    std::function<void(const std::string& text, const std::string& device, Reply reply)> onMessage =
        [](const std::string&, const std::string&, Reply) {};
    std::function<std::optional<Device>(const std::string& token)> authenticate = [](const std::string&) {
        return std::optional<Device>();
    };
    // Redeems a code or ticket; the new device's token, or none when refused.
    std::function<std::optional<std::string>(const std::string& code, const std::string& name)> pair =
        [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    // What the window of that name ("pairing", "about") shows now, as JSON; none when it is not
    // open. Asked on loopback only.
    std::function<std::optional<std::string>(const std::string& name)> page = [](const std::string&) {
        return std::optional<std::string>();
    };
    // A listener failure, already worded.
    std::function<void(const std::string&)> onFailure = [](const std::string&) {};
    // A line for the agent log: a session closed for what it did, a state that could not be sent.
    std::function<void(const std::string&)> note = [](const std::string&) {};

    // Opens the loopback listener on 127.0.0.1; throws std::system_error when it cannot.
    void start();
    // Brings the device listeners in line with `targets`: stops those no longer wanted (and
    // all of them without an identity) with their WebSockets, and opens the missing ones.
    void listenForDevices(const std::vector<ListenTarget>& targets, std::shared_ptr<const TlsCredentials> identity,
                          std::string_view hostName);
    // The same bytes to every open WebSocket. A state equal to the last one sent goes out as
    // the frame made for that one, without writing its JSON again.
    void broadcast(const ServerMessage& message);
    void broadcast(ServerMessage&& message);
    // Messages that go out together: their frames one after another in one buffer, so each
    // session gets them in one write.
    void broadcast(std::span<const ServerMessage> messages);
    // Closes every WebSocket authenticated as that device.
    void disconnect(std::string_view deviceID);

    // The first 12 hex digits of the SHA-256 of index.html, app.js and style.css joined.
    std::string dashboardVersion() const;

    // "<interface name> <address>" of every device listener, sorted.
    std::vector<std::string> deviceListenerKeys() const;
    // The port the loopback listener got; none before start().
    std::optional<std::uint16_t> localListenerPort() const;
    // The port the device listener of that key got; none when there is none.
    std::optional<std::uint16_t> deviceListenerPort(std::string_view key) const;
    std::size_t sessionCount() const { return sockets_.size(); }
    // Bytes of every frame made for sessions and not yet let go of by all of them.
    std::size_t frameBytes() const { return meter_->bytes; }
    // Connections accepted and neither answered nor upgraded yet.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Client;
    struct Meter {
        std::size_t bytes = 0;
    };
    struct DeviceListener {
        std::uint64_t id = 0;
        std::unique_ptr<Listener> listener;
        std::shared_ptr<const TlsCredentials> identity;  // what it was made with
        std::string hostName;
    };
    using ClientMap = std::map<std::uint64_t, std::shared_ptr<Client>>;

    void accept(std::shared_ptr<Connection> connection, std::shared_ptr<const Router> router,
                std::optional<std::string> interface);
    void makeRoom(const std::string& peer);
    void httpBytes(const std::shared_ptr<Client>& client, std::string_view bytes);
    void answer(const std::shared_ptr<Client>& client);
    void pairingAnswer(const std::shared_ptr<Client>& client);
    void upgrade(const std::shared_ptr<Client>& client, const std::string& acceptKey);
    void socketBytes(const std::shared_ptr<Client>& client, std::string_view bytes);
    // Adds to the session's allowance what the time since the last read earned.
    void refill(Client& client);
    // A frame whose bytes the meter counts until the last holder lets go.
    SharedBytes frame(std::string bytes);
    // The frame of a state (or locked) message: the one made last when the text is the same.
    SharedBytes stateFrame(const ServerMessage& message);
    // False, and said once, for a message too large to send; else notes its size.
    bool sendable(const SharedBytes& frame, bool state);
    // Sends a state equal to the last one broadcast as the frame made for it; false otherwise.
    bool sentAsBefore(const ServerMessage& message);
    void broadcastNew(ServerMessage&& message);
    void sendTo(const std::shared_ptr<Client>& client, const SharedBytes& frame);
    void sendToAll(const SharedBytes& frame);
    // Drops a session holding more unsent bytes than `room`, and says so.
    void stopReading(const std::shared_ptr<Client>& client, std::size_t room);
    std::size_t sessionRoom() const;
    void keepWithinBudget();
    // Closes the client's own oldest session when it holds its share; false when there is no slot.
    bool roomForSession(const std::shared_ptr<Client>& client);
    // Sends the last bytes, then closes gracefully; the client is forgotten at once.
    void finish(const std::shared_ptr<Client>& client, std::string bytes);
    // Closes at once, sending nothing more.
    void drop(const std::shared_ptr<Client>& client);
    void forget(const std::shared_ptr<Client>& client);
    void leavePending(const std::shared_ptr<Client>& client);
    ConnectionLimits connectionLimits() const;
    void stopDeviceListener(std::map<std::string, DeviceListener>::iterator it);
    std::optional<std::string> readDashboardFile(std::string_view name) const;

    Transport& transport_;
    Scheduler& scheduler_;
    std::uint16_t localPort_;
    std::uint16_t devicePort_;
    std::string dashboard_;
    Limits limits_;
    uid_t user_;

    std::unique_ptr<Listener> localListener_;
    std::map<std::string, DeviceListener> deviceListeners_;
    std::uint64_t nextListenerID_ = 1;

    std::uint64_t nextClientID_ = 1;
    ClientMap pending_;  // by accept order: the oldest first
    ClientMap sockets_;  // the open WebSockets
    struct Member {
        Connection* connection;
        Client* client;
    };
    std::vector<Member> walk_;  // the same sessions in the same order, for a push
    std::map<std::string, std::size_t> pendingByPeer_;

    std::shared_ptr<Meter> meter_ = std::make_shared<Meter>();
    SharedBytes stateFrame_;         // the last state sent, shared by every new session while it holds
    std::optional<ServerMessage> stateMessage_;  // what stateFrame_ was written from, when broadcast
    std::size_t largestFrame_ = 0;   // of any message sent to sessions so far
    bool refusedLarge_ = false;      // said once until a message goes out again
};

}  // namespace panelwick
