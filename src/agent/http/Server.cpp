#include "agent/http/Server.hpp"

#include <iterator>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include "core/base/Digest.hpp"
#include "core/http/HTTP.hpp"
#include "core/base/Hex.hpp"
#include "core/http/Router.hpp"
#include "core/base/Text.hpp"
#include "core/http/WebSocket.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

const std::string notPaired = R"({"paired":false})";

std::string dotted(const std::array<std::uint8_t, 4>& octets) {
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

}  // namespace

struct Server::Client {
    std::uint64_t id = 0;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<const Router> router;
    std::optional<std::string> interface;  // the device listener's key; none on loopback
    std::string peer;                      // the peer's address, for the per-address cap
    std::string buffer;                    // the head while incomplete, then the body
    std::size_t scanned = 0;               // how far the head search has looked
    std::optional<HTTPRequest> request;
    std::optional<Device> device;
    WebSocket::Decoder decoder;
    bool upgraded = false;
    bool gone = false;  // answered, dropped or closed: nothing more is done for it

    std::string deviceName() const {
        if (!interface) return "local";
        if (device) return device->name + " (" + device->id + ")";
        return "unpaired";
    }
};

Server::Server(Transport& transport, std::uint16_t localPort, std::uint16_t devicePort, std::string dashboard)
    : Server(transport, localPort, devicePort, std::move(dashboard), Limits{}) {}

Server::Server(Transport& transport, std::uint16_t localPort, std::uint16_t devicePort, std::string dashboard,
               Limits limits, uid_t user)
    : transport_(transport),
      localPort_(localPort),
      devicePort_(devicePort),
      dashboard_(std::move(dashboard)),
      limits_(limits),
      user_(user) {}

Server::~Server() {
    localListener_.reset();
    deviceListeners_.clear();
    ClientMap clients = std::move(pending_);
    clients.merge(sockets_);
    for (auto& [id, client] : clients) {
        client->gone = true;
        client->connection->abort();
    }
}

ConnectionLimits Server::connectionLimits() const {
    ConnectionLimits limits;
    limits.maxQueuedBytes = limits_.queuedBytes;
    limits.handshakeLimit = limits_.handshakeTime;
    return limits;
}

void Server::start() {
    if (localListener_) return;
    ListenOptions options;
    options.address = "127.0.0.1";
    options.port = localPort_;
    // Loopback is reachable by every user of this machine; only our own are served.
    options.admit = [user = user_](const Connection& connection) { return connection.peerUser() == user; };
    auto router = std::make_shared<std::shared_ptr<const Router>>();
    options.onConnection = [this, router](std::shared_ptr<Connection> connection) {
        if (!*router) return connection->abort();
        accept(std::move(connection), *router, std::nullopt);
    };
    options.onFailure = [this](const std::string& why) {
        auto report = onFailure;
        if (report) report(why);
    };
    options.limits = connectionLimits();
    auto listener = transport_.listen(std::move(options));
    // The Host header names the port actually bound (a test may ask for any free one).
    *router = std::make_shared<const Router>(Router::loopback(listener->port()));
    localListener_ = std::move(listener);
}

void Server::listenForDevices(const std::vector<ListenTarget>& targets, std::shared_ptr<const TlsCredentials> identity,
                              std::string_view hostName) {
    std::map<std::string, const ListenTarget*> wanted;
    std::vector<std::string> order;
    for (const ListenTarget& target : targets) {
        std::string key = target.name + " " + target.address;
        if (wanted.emplace(key, &target).second) order.push_back(std::move(key));
    }

    // A listener made with another identity or host name would go on presenting the old
    // certificate and refusing the new name, so it is made anew.
    for (auto it = deviceListeners_.begin(); it != deviceListeners_.end();) {
        auto next = std::next(it);
        const bool keep = identity && wanted.contains(it->first) && it->second.identity == identity &&
                          it->second.hostName == hostName;
        if (!keep) stopDeviceListener(it);
        it = next;
    }
    if (!identity) return;

    for (const std::string& key : order) {
        if (deviceListeners_.contains(key)) continue;
        const ListenTarget& target = *wanted.at(key);
        auto octets = NetworkPolicy::octets(target.address);
        if (!octets) continue;

        const std::uint64_t id = nextListenerID_++;
        ListenOptions options;
        options.address = dotted(*octets);
        options.port = devicePort_;
        options.identity = identity;
        options.admit = [local = target.address, mask = target.mask](const Connection& connection) {
            return NetworkPolicy::onSameNetwork(connection.peer().address, local, mask);
        };
        auto router = std::make_shared<std::shared_ptr<const Router>>();
        options.onConnection = [this, router, key](std::shared_ptr<Connection> connection) {
            if (!*router) return connection->abort();
            accept(std::move(connection), *router, key);
        };
        options.onFailure = [this, key, id](const std::string& why) {
            auto it = deviceListeners_.find(key);
            if (it == deviceListeners_.end() || it->second.id != id) return;
            // Its WebSockets stay; the next call makes the listener anew if still wanted.
            deviceListeners_.erase(it);
            auto report = onFailure;
            if (report) report(key + ": " + why);
        };
        options.limits = connectionLimits();

        std::unique_ptr<Listener> listener;
        try {
            listener = transport_.listen(std::move(options));
        } catch (const std::exception&) {
            auto report = onFailure;
            if (report) report("Could not listen on " + key);
            continue;
        }
        *router = std::make_shared<const Router>(
            Router::devices(hostName, devicePort_ != 0 ? devicePort_ : listener->port()));
        deviceListeners_.emplace(key, DeviceListener{id, std::move(listener), identity, std::string(hostName)});
    }
}

void Server::stopDeviceListener(std::map<std::string, DeviceListener>::iterator it) {
    const std::string key = it->first;
    deviceListeners_.erase(it);
    std::vector<std::shared_ptr<Client>> closing;
    for (const auto& [id, client] : sockets_)
        if (client->interface == key) closing.push_back(client);
    for (const auto& client : closing) drop(client);
}

void Server::accept(std::shared_ptr<Connection> connection, std::shared_ptr<const Router> router,
                    std::optional<std::string> interface) {
    auto client = std::make_shared<Client>();
    client->id = nextClientID_++;
    client->connection = connection;
    client->router = std::move(router);
    client->interface = std::move(interface);
    client->peer = connection->peer().address;

    makeRoom(client->peer);
    pending_.emplace(client->id, client);
    ++pendingByPeer_[client->peer];

    // The connection's callbacks hold the client weakly: once the server has let go of it
    // (answered, dropped, or the server is gone) they do nothing.
    std::weak_ptr<Client> weak = client;
    connection->onData = [this, weak](std::string_view bytes) {
        auto client = weak.lock();
        if (!client || client->gone) return;
        if (client->upgraded)
            socketBytes(client, bytes);
        else
            httpBytes(client, bytes);
    };
    // An answer already on its way still goes out after the peer's end; anything still
    // waiting for bytes never gets them.
    connection->onEnd = [this, weak] {
        auto client = weak.lock();
        if (client && !client->gone) drop(client);
    };
    connection->onClose = [this, weak](std::error_code) {
        auto client = weak.lock();
        if (client && !client->gone) forget(client);
    };
    connection->setDeadline(limits_.requestTime);
    connection->start();
}

void Server::makeRoom(const std::string& peer) {
    // The oldest connections go first: a flood cannot keep a fresh dashboard out.
    if (auto count = pendingByPeer_.find(peer); count != pendingByPeer_.end() && count->second >= limits_.pendingPerPeer) {
        for (const auto& [id, client] : pending_) {
            if (client->peer == peer) {
                drop(std::shared_ptr<Client>(client));
                break;
            }
        }
    }
    if (pending_.size() >= limits_.pending && !pending_.empty()) drop(std::shared_ptr<Client>(pending_.begin()->second));
}

void Server::forget(const std::shared_ptr<Client>& client) {
    if (client->gone) return;
    client->gone = true;
    if (client->upgraded)
        sockets_.erase(client->id);
    else
        leavePending(client);
}

void Server::leavePending(const std::shared_ptr<Client>& client) {
    if (pending_.erase(client->id) == 0) return;
    if (auto count = pendingByPeer_.find(client->peer); count != pendingByPeer_.end() && --count->second == 0)
        pendingByPeer_.erase(count);
}

void Server::drop(const std::shared_ptr<Client>& client) {
    forget(client);
    client->connection->abort();
}

void Server::finish(const std::shared_ptr<Client>& client, std::string bytes) {
    // Out of the broadcast set first, so nothing follows a close frame.
    forget(client);
    client->connection->send(std::move(bytes));
    client->connection->close();
}

void Server::httpBytes(const std::shared_ptr<Client>& client, std::string_view bytes) {
    client->buffer.append(bytes);
    if (!client->request) {
        auto end = HTTPRequest::findHeadEnd(client->buffer, client->scanned);
        if (!end) {
            if (client->buffer.size() > HTTPRequest::maxHeadBytes) drop(client);
            return;
        }
        // However the reads fell, a head is never longer than the bound.
        if (*end > HTTPRequest::maxHeadBytes) return drop(client);
        const std::string head = text::repairUTF8(std::string_view(client->buffer).substr(0, *end));
        client->buffer.erase(0, *end + 4);
        client->request = HTTPRequest::parse(head);
        if (!client->request) return finish(client, HTTPResponse::plain(400, "Bad Request"));
    }
    answer(client);
}

void Server::answer(const std::shared_ptr<Client>& client) {
    const HTTPRequest& request = *client->request;
    if (!client->device) {
        if (auto token = request.cookie(Router::cookieName)) {
            auto check = authenticate;
            client->device = check ? check(*token) : std::nullopt;
            if (client->gone) return;
        }
    }
    auto lockedNow = isLocked;
    const bool locked = lockedNow ? lockedNow() : true;
    std::optional<Artwork> artwork;
    if (!locked && request.path.starts_with("/art/")) {
        auto current = art;
        if (current) artwork = current();
    }
    if (client->gone) return;

    std::optional<std::string_view> artName;
    if (artwork) artName = artwork->name;
    const Route route = client->router->route(request, locked, client->device.has_value(), artName);

    if (auto* file = std::get_if<Route::File>(&route.value)) {
        auto data = readDashboardFile(file->name);
        if (!data) return finish(client, HTTPResponse::plain(404, "Not Found"));
        return finish(client, HTTPResponse::head(200, "OK", file->contentType, data->size(), false) + *data);
    }
    if (auto* wanted = std::get_if<Route::Icon>(&route.value)) {
        auto lookUp = icon;
        auto png = lookUp ? lookUp(wanted->bundleID) : std::nullopt;
        if (client->gone) return;
        if (!png) return finish(client, HTTPResponse::plain(404, "Not Found"));
        return finish(client, HTTPResponse::head(200, "OK", "image/png", png->size(), true) + *png);
    }
    if (std::holds_alternative<Route::Art>(route.value)) {
        if (!artwork) return finish(client, HTTPResponse::plain(404, "Not Found"));
        return finish(client, HTTPResponse::head(200, "OK", "image/jpeg", artwork->jpeg.size(), true) + artwork->jpeg);
    }
    if (auto* session = std::get_if<Route::Session>(&route.value)) {
        const std::string body = std::string(R"({"paired":)") + (session->paired ? "true" : "false") +
                                 R"(,"version":")" + dashboardVersion() + R"("})";
        return finish(client, HTTPResponse::json(body, 200, "OK"));
    }
    if (auto* refused = std::get_if<Route::Refused>(&route.value))
        return finish(client, HTTPResponse::plain(refused->status, refused->reason));
    if (auto* socket = std::get_if<Route::WebSocket>(&route.value)) return upgrade(client, socket->acceptKey);
    if (std::holds_alternative<Route::Pair>(route.value)) return pairingAnswer(client);
}

void Server::pairingAnswer(const std::shared_ptr<Client>& client) {
    // The router has bounded the length to 1...512.
    const auto length = static_cast<std::size_t>(client->request->contentLength());
    if (client->buffer.size() < length) return;  // the rest of the body is still on its way
    auto wire = Router::pairingRequest(std::string_view(client->buffer).substr(0, length));
    if (!wire) return finish(client, HTTPResponse::json(notPaired, 403, "Forbidden"));
    auto redeem = pair;
    auto token = redeem ? redeem(wire->code, wire->name) : std::nullopt;
    if (client->gone) return;
    if (!token) return finish(client, HTTPResponse::json(notPaired, 403, "Forbidden"));
    finish(client, HTTPResponse::json(R"({"paired":true})", 200, "OK", HTTPResponse::deviceCookie(*token)));
}

void Server::upgrade(const std::shared_ptr<Client>& client, const std::string& acceptKey) {
    if (sockets_.size() >= limits_.sessions) return finish(client, HTTPResponse::plain(503, "Service Unavailable"));
    // Asked before the session joins the broadcast set, so the state is its first frame.
    auto current = currentMessage;
    const ServerMessage first = current ? current() : ServerMessage::locked();
    if (client->gone) return;

    std::string early = std::move(client->buffer);
    client->buffer.clear();
    leavePending(client);
    client->upgraded = true;
    sockets_.emplace(client->id, client);
    client->connection->clearDeadline();
    client->connection->send(HTTPResponse::switchingProtocols(acceptKey));
    client->connection->send(WebSocket::encode(first.json()));
    if (!early.empty()) socketBytes(client, early);
}

void Server::socketBytes(const std::shared_ptr<Client>& client, std::string_view bytes) {
    std::vector<WebSocket::Frame> frames;
    try {
        frames = client->decoder.feed(bytes);
    } catch (const WebSocket::ProtocolError&) {
        return drop(client);  // no close frame, and none of this read's frames count
    }
    for (auto& frame : frames) {
        if (client->gone) return;
        if (auto* text = std::get_if<WebSocket::TextFrame>(&frame)) {
            std::weak_ptr<Client> weak = client;
            Reply reply = [weak](const ServerMessage& message) {
                auto to = weak.lock();
                if (!to || to->gone) return;
                to->connection->send(WebSocket::encode(message.json()));
            };
            auto handle = onMessage;
            if (handle) handle(text->text, client->deviceName(), std::move(reply));
        } else if (auto* ping = std::get_if<WebSocket::PingFrame>(&frame)) {
            client->connection->send(WebSocket::encode(WebSocket::Opcode::pong, ping->payload));
        } else if (std::holds_alternative<WebSocket::CloseFrame>(frame)) {
            return finish(client, WebSocket::encode(WebSocket::Opcode::close, ""));
        }
    }
}

void Server::broadcast(const ServerMessage& message) {
    if (sockets_.empty()) return;
    const std::string frame = WebSocket::encode(message.json());
    for (const auto& [id, client] : sockets_) client->connection->send(frame);
}

void Server::disconnect(std::string_view deviceID) {
    std::vector<std::shared_ptr<Client>> closing;
    for (const auto& [id, client] : sockets_)
        if (client->device && client->device->id == deviceID) closing.push_back(client);
    for (const auto& client : closing) drop(client);
}

std::optional<std::string> Server::readDashboardFile(std::string_view name) const {
    return files::read(dashboard_ + "/" + std::string(name));
}

std::string Server::dashboardVersion() const {
    std::string joined;
    for (std::string_view name : {"index.html", "app.js", "style.css"})
        if (auto data = readDashboardFile(name)) joined += *data;
    const auto digest = SHA256::hash(joined);
    return hex::lower(std::span<const std::uint8_t>(digest.data(), 6));
}

std::vector<std::string> Server::deviceListenerKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, listener] : deviceListeners_) keys.push_back(key);
    return keys;
}

std::optional<std::uint16_t> Server::localListenerPort() const {
    if (!localListener_) return std::nullopt;
    return localListener_->port();
}

std::optional<std::uint16_t> Server::deviceListenerPort(std::string_view key) const {
    auto it = deviceListeners_.find(std::string(key));
    if (it == deviceListeners_.end()) return std::nullopt;
    return it->second.listener->port();
}

}  // namespace panelwick
