/*
 * Serves the dashboard over HTTP and WebSocket, on a loopback listener and one listener per
 * network target. A connection enters accept() and waits in pending_ while httpBytes() collects
 * its head; answer() then routes the request and either finishes the connection or hands it to
 * upgrade(), which moves it to sockets_ and walk_. From there socketBytes() handles what a session
 * sends, while the broadcasts push shared frames to every open session. Each client leaves through
 * forget(), which sets its gone flag, so code that has just run a callback or sent something must
 * check that flag before it goes on.
 */
#include "agent/http/Server.hpp"

#include <algorithm>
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

// One body for a malformed pairing request and for a refused code, so the reply does not tell the
// two apart.
const std::string notPaired = R"({"paired":false})";

// A locked message counts as a state: it takes the place of the last state frame and shares the
// reuse and the say-it-once notice that states get.
bool isState(const ServerMessage& message) {
    return std::holds_alternative<ServerMessage::State>(message.value) ||
           std::holds_alternative<ServerMessage::Locked>(message.value);
}

// to_string takes the octets as integers, so an octet holding 10 is written as the two digits 10
// and not as the character with that code.
std::string dotted(const std::array<std::uint8_t, 4>& octets) {
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

}  // namespace

// One connection from accept to close, first as an HTTP request and then perhaps as a session. The
// maps own it; the connection's callbacks hold it weakly and walk_ holds a bare pointer, so it
// must leave walk_ whenever it leaves sockets_.
struct Server::Client {
    std::uint64_t id = 0;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<const Router> router;
    std::optional<std::string> interface;  // the device listener's key; none on loopback
    std::string peer;                      // the peer's address, for the per-address cap
    std::string buffer;                    // the head while incomplete, then the body
    std::size_t scanned = 0;               // how far the head search has looked
    // Empty until the whole head has arrived, and empty again once the connection is a WebSocket.
    std::optional<HTTPRequest> request;
    // Set when the request's cookie authenticates. It also decides whose share of the session
    // slots the client uses and which sessions disconnect() closes.
    std::optional<Device> device;
    WebSocket::Decoder decoder;
    double allowance = 0;  // messages it may still send now
    Scheduler::MonotonicTime counted{};      // when the allowance was last filled up
    Scheduler::MonotonicTime::duration busy{};  // spent on its messages since then
    bool upgraded = false;
    bool gone = false;  // answered, dropped or closed: nothing more is done for it

    // The label used in notes and given to onMessage. The missing interface is tested first, so a
    // loopback client is "local" even if it carries a device's cookie.
    std::string deviceName() const {
        if (!interface) return "local";
        if (device) return device->name + " (" + device->id + ")";
        return "unpaired";
    }
};

Server::Server(Transport& transport, Scheduler& scheduler, std::uint16_t localPort, std::uint16_t devicePort,
               std::string dashboard)
    : Server(transport, scheduler, localPort, devicePort, std::move(dashboard), Limits{}) {}

Server::Server(Transport& transport, Scheduler& scheduler, std::uint16_t localPort, std::uint16_t devicePort,
               std::string dashboard, Limits limits, uid_t user)
    : transport_(transport),
      scheduler_(scheduler),
      localPort_(localPort),
      devicePort_(devicePort),
      dashboard_(std::move(dashboard)),
      limits_(limits),
      user_(user) {}

// Listeners go first so that no new connection arrives during the teardown. The maps are emptied
// into a local one, and each client is marked gone before its abort, so a callback fired by the
// abort finds nothing to do. Ids come from one counter, so the merge meets no duplicates.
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
    // Only a backstop: the server drops slow sessions well before.
    limits.maxQueuedBytes = limits_.queuedTotal;
    limits.handshakeLimit = limits_.handshakeTime;
    return limits;
}

void Server::start() {
    // A second call while the listener exists does nothing.
    if (localListener_) return;
    ListenOptions options;
    options.address = "127.0.0.1";
    options.port = localPort_;
    // Loopback is reachable by every user of this machine; only our own are served.
    options.admit = [user = user_](const Connection& connection) { return connection.peerUser() == user; };
    // The router needs the bound port, which is known only after listen() returns, while the
    // connection callback must be given before. Both share this cell, and a connection that comes
    // while it is still empty is aborted.
    auto router = std::make_shared<std::shared_ptr<const Router>>();
    options.onConnection = [this, router](std::shared_ptr<Connection> connection) {
        if (!*router) return connection->abort();
        accept(std::move(connection), *router, std::nullopt);
    };
    options.onFailure = [this](const std::string& why) {
        // The callback is copied before it runs, so a handler that assigns a new onFailure does
        // not destroy the function being executed. The other application callbacks are called
        // through a copy for the same reason.
        auto report = onFailure;
        if (report) report(why);
    };
    options.limits = connectionLimits();
    auto listener = transport_.listen(std::move(options));
    // The Host header names the port actually bound (a test may ask for any free one).
    *router = std::make_shared<const Router>(Router::loopback(listener->port()));
    // Stored last: if listen() throws, localListener_ stays empty and start() can be called again.
    localListener_ = std::move(listener);
}

void Server::listenForDevices(const std::vector<ListenTarget>& targets, std::shared_ptr<const TlsCredentials> identity,
                              std::string_view hostName) {
    // Points into the caller's targets, so it is good only during this call. When two targets give
    // the same key the first one wins, and order keeps the sequence in which they were given.
    std::map<std::string, const ListenTarget*> wanted;
    std::vector<std::string> order;
    for (const ListenTarget& target : targets) {
        std::string key = target.name + " " + target.address;
        if (wanted.emplace(key, &target).second) order.push_back(std::move(key));
    }

    // A listener made with another identity or host name would go on presenting the old
    // certificate and refusing the new name, so it is made anew.
    for (auto it = deviceListeners_.begin(); it != deviceListeners_.end();) {
        // stopDeviceListener() erases the entry, so the next iterator is taken beforehand; erasing
        // from a map leaves the others valid.
        auto next = std::next(it);
        // The identity is compared by pointer: credentials loaded again into a new object count as
        // another identity, even with the same content.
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
        // A target whose address does not yield four octets is passed over without a report.
        if (!octets) continue;

        // Tells this listener from a later one under the same key. If listener 3 was replaced by
        // listener 5, a late failure from 3 finds id 5 in the map and leaves it alone.
        const std::uint64_t id = nextListenerID_++;
        ListenOptions options;
        options.address = dotted(*octets);
        options.port = devicePort_;
        options.identity = identity;
        options.admit = [local = target.address, mask = target.mask](const Connection& connection) {
            return NetworkPolicy::onSameNetwork(connection.peer().address, local, mask);
        };
        // The same late-filled cell as in start(), since with port 0 the port is known only once
        // the listener exists.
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
        // Unlike start(), a failure here is reported and the loop goes on, so one bad interface
        // does not keep the others from being served. The key stays out of the map, and the next
        // call tries it again.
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
    // Copied because erasing the entry destroys the key it refers to.
    const std::string key = it->first;
    deviceListeners_.erase(it);
    // Gathered first, since drop() erases from sockets_ and would invalidate the iterator of a
    // loop over it.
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

    // Runs before the newcomer is added, so it can't be picked as the one to make way.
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
    connection->onClose = [this, weak](std::error_code why) {
        auto client = weak.lock();
        // drop() and finish() mark the client gone before they touch the connection, so a close
        // the server itself began ends here. Only closes from elsewhere go on to be forgotten and
        // perhaps noted.
        if (!client || client->gone) return;
        forget(client);
        if (client->upgraded && why == std::error_code(ENOBUFS, std::system_category())) {
            auto say = note;
            if (say) say("Dashboard " + client->deviceName() + " closed: it stopped reading");
        }
    };
    // One deadline covers the whole request and is not renewed by arriving bytes, so a client
    // sending a byte at a time gains nothing. upgrade() lifts it.
    connection->setDeadline(limits_.requestTime);
    connection->start();
}

void Server::makeRoom(const std::string& peer) {
    // The oldest connections go first: a flood cannot keep a fresh dashboard out.
    if (auto count = pendingByPeer_.find(peer); count != pendingByPeer_.end() && count->second >= limits_.pendingPerPeer) {
        // Ids grow with each accept and the map is sorted by them, so the first match is the
        // oldest. With the default of 32 per address, the 33rd connection pushes out the first.
        // The loop must stop after the drop, which erases the current entry.
        for (const auto& [id, client] : pending_) {
            if (client->peer == peer) {
                // A copy is passed because drop() takes a reference, and one to the map's own
                // pointer would dangle once the entry is erased.
                drop(std::shared_ptr<Client>(client));
                break;
            }
        }
    }
    if (pending_.size() >= limits_.pending && !pending_.empty()) drop(std::shared_ptr<Client>(pending_.begin()->second));
}

// Takes the client out of whichever set holds it, at most once. The argument must not be the
// reference stored in the map: it is still used after the erase.
void Server::forget(const std::shared_ptr<Client>& client) {
    if (client->gone) return;
    client->gone = true;
    if (client->upgraded) {
        sockets_.erase(client->id);
        std::erase_if(walk_, [&](const Member& member) { return member.client == client.get(); });
    } else
        leavePending(client);
}

void Server::leavePending(const std::shared_ptr<Client>& client) {
    // Nothing erased means the client was not pending, so the count per address goes down once for
    // each client. An entry that reaches zero is removed, so the map holds just the addresses with
    // pending connections.
    if (pending_.erase(client->id) == 0) return;
    if (auto count = pendingByPeer_.find(client->peer); count != pendingByPeer_.end() && --count->second == 0)
        pendingByPeer_.erase(count);
}

// Forgets before aborting, so that callbacks the abort may cause see a client already gone.
// Callers that took the client from a map pass their own copy of the pointer.
void Server::drop(const std::shared_ptr<Client>& client) {
    forget(client);
    client->connection->abort();
}

// These bytes are sent as a plain string and not through frame(), so the meter does not count
// them.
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
            // Without this bound a client that never ends its head could make the buffer grow
            // until the deadline.
            if (client->buffer.size() > HTTPRequest::maxHeadBytes) drop(client);
            return;
        }
        // However the reads fell, a head is never longer than the bound.
        if (*end > HTTPRequest::maxHeadBytes) return drop(client);
        const std::string head = text::repairUTF8(std::string_view(client->buffer).substr(0, *end));
        // Removes the head and the four bytes of the blank line that ends it. With a head of 100
        // bytes, bytes 100 to 103 are the separator and the body starts at 104, which then becomes
        // the start of the buffer.
        client->buffer.erase(0, *end + 4);
        client->request = HTTPRequest::parse(head);
        if (!client->request) return finish(client, HTTPResponse::plain(400, "Bad Request"));
    }
    // Reached again with every read until the request is answered. A pairing body that comes in
    // three reads passes through answer() three times, with the request parsed just once.
    answer(client);
}

void Server::answer(const std::shared_ptr<Client>& client) {
    const HTTPRequest& request = *client->request;
    // Skipped once a device is known, so later reads of the same request do not authenticate it
    // again.
    if (!client->device) {
        if (auto token = request.cookie(Router::cookieName)) {
            auto check = authenticate;
            client->device = check ? check(*token) : std::nullopt;
            if (client->gone) return;
        }
    }
    auto lockedNow = isLocked;
    // With no callback set the screen counts as locked, which is the more restrictive case.
    const bool locked = lockedNow ? lockedNow() : true;
    std::optional<Artwork> artwork;
    // The artwork is fetched only for an artwork path on an unlocked screen, so other requests do
    // not pay for copying a JPEG.
    if (!locked && request.path.starts_with("/art/")) {
        auto current = art;
        if (current) artwork = current();
    }
    if (client->gone) return;

    // Views the name inside artwork, which therefore has to stay unchanged until routing is done.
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
    // upgrade() clears client->request, so request must not be used after this call. The accept
    // key belongs to the local route and stays valid.
    if (auto* socket = std::get_if<Route::WebSocket>(&route.value)) return upgrade(client, socket->acceptKey);
    if (std::holds_alternative<Route::Pair>(route.value)) return pairingAnswer(client);
    if (auto* window = std::get_if<Route::Page>(&route.value)) {
        auto ask = page;
        auto body = ask ? ask(window->name) : std::nullopt;
        if (client->gone) return;
        // A window that isn't open is a normal answer with status 200, not an error.
        if (!body) return finish(client, HTTPResponse::json(R"({"open":false})", 200, "OK"));
        return finish(client, HTTPResponse::json(*body, 200, "OK"));
    }
}

void Server::pairingAnswer(const std::shared_ptr<Client>& client) {
    // The router has bounded the length to 1...512.
    const auto length = static_cast<std::size_t>(client->request->contentLength());
    // Returns without an answer and keeps the client pending; the next read comes back here
    // through answer(), or the request deadline ends the wait.
    if (client->buffer.size() < length) return;  // the rest of the body is still on its way
    // Bytes beyond the announced length are left out of the body.
    auto wire = Router::pairingRequest(std::string_view(client->buffer).substr(0, length));
    if (!wire) return finish(client, HTTPResponse::json(notPaired, 403, "Forbidden"));
    auto redeem = pair;
    auto token = redeem ? redeem(wire->code, wire->name) : std::nullopt;
    if (client->gone) return;
    if (!token) return finish(client, HTTPResponse::json(notPaired, 403, "Forbidden"));
    finish(client, HTTPResponse::json(R"({"paired":true})", 200, "OK", HTTPResponse::deviceCookie(*token)));
}

// Decides by owner: all loopback clients are one, each paired device is one, and devices without a
// pairing together are one. With the defaults the local share is 128 of 256 slots, leaving 128 for
// devices at 8 each, so sixteen devices can hold a full share. A ninth session from one device
// closes that device's oldest.
bool Server::roomForSession(const std::shared_ptr<Client>& client) {
    // The local user and each paired device get a share, and the devices together leave the
    // local user's share free, so nobody holding many sessions locks the others out.
    const std::size_t localShare = std::min(limits_.localSessions, limits_.sessions);
    const std::size_t deviceRoom = limits_.sessions - localShare;
    const bool local = !client->interface;
    const auto sameOwner = [&](const Client& other) {
        if (!other.interface != local) return false;
        if (local) return true;
        if (!other.device || !client->device) return !other.device && !client->device;
        return other.device->id == client->device->id;
    };
    std::shared_ptr<Client> oldest;
    std::size_t own = 0, devices = 0;
    for (const auto& [id, other] : sockets_) {
        if (other->interface) ++devices;
        // The map runs from the lowest id up, so the first session of this owner is the oldest one
        // accepted. The counter goes up for each match whether or not it is the first.
        if (sameOwner(*other) && own++ == 0) oldest = other;
    }
    const std::size_t share = local ? localShare : std::min(limits_.sessionsPerDevice, deviceRoom);
    // One session goes and one comes, so the totals don't grow and need no check. With a share of
    // zero there is no oldest, and the totals below decide.
    if (own >= share && oldest) {
        drop(oldest);
        return true;
    }
    if (!local && devices >= deviceRoom) return false;
    return sockets_.size() < limits_.sessions;
}

void Server::upgrade(const std::shared_ptr<Client>& client, const std::string& acceptKey) {
    if (!roomForSession(client)) return finish(client, HTTPResponse::plain(503, "Service Unavailable"));
    // Asked before the session joins the broadcast set, so the state is its first frame.
    auto current = currentMessage;
    const ServerMessage first = current ? current() : ServerMessage::locked();
    // The callback may have ended this client, and adding it to sockets_ now would bring back a
    // closed connection.
    if (client->gone) return;

    // A client may send frames right behind its request. Those bytes are kept aside and handled
    // last, after the handshake answer and the first state have gone out.
    std::string early = std::move(client->buffer);
    client->buffer = std::string();
    client->request.reset();  // not needed again; a session stays small
    // Must come before upgraded is set: forget() looks at that flag to choose the set, and from
    // then on would no longer clear the pending entry and its count.
    leavePending(client);
    client->upgraded = true;
    client->allowance = static_cast<double>(limits_.messageBurst);
    client->counted = scheduler_.monotonic();
    sockets_.emplace(client->id, client);
    // Clients upgrade in any order while ids follow accept order. If client 9 is already open when
    // 7 upgrades, 7 is put before it, which keeps walk_ sorted as this search requires.
    const auto at = std::lower_bound(walk_.begin(), walk_.end(), client->id,
                                     [](const Member& member, std::uint64_t id) { return member.client->id < id; });
    walk_.insert(at, {client->connection.get(), client.get()});
    client->connection->clearDeadline();
    sendTo(client, frame(HTTPResponse::switchingProtocols(acceptKey)));
    // sendTo() drops a client whose queue is over its room, so even the handshake answer can end
    // the session.
    if (client->gone) return;
    if (auto state = stateFrame(first); sendable(state, true)) sendTo(client, state);
    keepWithinBudget();
    if (!early.empty() && !client->gone) socketBytes(client, early);
}

SharedBytes Server::frame(std::string bytes) {
    // The meter is held by every frame, so a frame may outlive the server.
    struct Counted {
        Counted(std::string b, std::shared_ptr<Meter> m) : bytes(std::move(b)), meter(std::move(m)) {
            meter->bytes += bytes.size();
        }
        // Runs while the members are still alive, so the size subtracted is the size added. The
        // bytes must not change in between, or the meter would drift.
        ~Counted() { meter->bytes -= bytes.size(); }
        // A copy would subtract the same bytes a second time when destroyed.
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        std::string bytes;
        std::shared_ptr<Meter> meter;
    };
    auto held = std::make_shared<Counted>(std::move(bytes), meter_);
    // Points at the string but shares ownership of the whole Counted, so the meter is reduced when
    // the last holder of the bytes lets go.
    return SharedBytes(held, &held->bytes);
}

// Compares the encoded text, so it also matches when the last state came from a reply or another
// session's start. Sessions that join while the state holds share one frame, which the meter
// counts once.
SharedBytes Server::stateFrame(const ServerMessage& message) {
    std::string bytes = WebSocket::encode(message.json());
    if (stateFrame_ && *stateFrame_ == bytes) return stateFrame_;
    return frame(std::move(bytes));
}

// Besides checking the size, this records the frame as the latest state and may raise the largest
// size seen, so call it once for a frame that is about to be sent.
bool Server::sendable(const SharedBytes& bytes, bool state) {
    // With the default total of 64 MiB, one message may take 8 MiB.
    const std::size_t most = limits_.queuedTotal / 8;
    if (bytes->size() > most) {
        // An oversized state would come back with every push, so it is noted once until a state
        // fits again; an oversized reply is noted each time.
        if (!state || !refusedLarge_) {
            auto say = note;
            if (say)
                say(std::string(state ? "Dashboard state" : "Dashboard reply") + " not sent: " +
                    std::to_string(bytes->size()) + " bytes, over the " + std::to_string(most) +
                    " bytes one message may have");
        }
        if (state) refusedLarge_ = true;
        return false;
    }
    // The comparison below is between pointers, not text. Sending the remembered frame again keeps
    // stateMessage_; a new frame clears it, since sentAsBefore() would otherwise pair an old
    // message with bytes written from another.
    if (state) {
        refusedLarge_ = false;
        // A frame made for one session alone was not written from the last broadcast.
        if (stateFrame_ != bytes) stateMessage_.reset();
        stateFrame_ = bytes;
    }
    // Never goes down, so the room given to a session only grows while the server lives.
    largestFrame_ = std::max(largestFrame_, bytes->size());
    return true;
}

std::size_t Server::sessionRoom() const {
    // With the defaults, a largest frame of 100 KiB asks for 400 KiB and the 1 MiB floor applies;
    // one of 500 KiB raises the room to 2000 KiB.
    return std::max(limits_.queuedBytes, limits_.roomInMessages * largestFrame_);
}

// May drop the client, so callers that go on using the session check gone afterwards.
void Server::sendTo(const std::shared_ptr<Client>& client, const SharedBytes& bytes) {
    client->connection->send(bytes);
    const std::size_t room = sessionRoom();
    if (client->connection->queuedBytes() > room) stopReading(client, room);
}

void Server::stopReading(const std::shared_ptr<Client>& client, std::size_t room) {
    // Read before the drop, because the note should give what was waiting when the limit was
    // passed.
    const std::size_t queued = client->connection->queuedBytes();
    const auto keep = client;  // the caller's reference may be the map's, which drop erases
    drop(keep);
    auto say = note;
    if (say)
        say("Dashboard " + keep->deviceName() + " closed: it stopped reading (" + std::to_string(queued) +
            " bytes waiting, more than " + std::to_string(room) + ")");
}

void Server::keepWithinBudget() {
    if (meter_->bytes <= limits_.queuedTotal) return;
    // Dropping a session frees at most what it holds; frames others still hold stay.
    std::vector<std::pair<std::size_t, std::shared_ptr<Client>>> waiting;
    // The copies of the pointers keep each client alive for its note after drop() has erased it
    // from the map.
    for (const auto& [id, client] : sockets_)
        if (auto queued = client->connection->queuedBytes(); queued > 0) waiting.emplace_back(queued, client);
    std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The excess is worked down by estimate. At 70 MiB against 64 the excess is 6; readers holding
    // 5, 4 and 1 MiB lose the first, leaving 1, then the second, leaving 0, and the third stays.
    std::size_t excess = meter_->bytes - limits_.queuedTotal;
    const std::size_t total = meter_->bytes;
    for (const auto& [queued, client] : waiting) {
        if (excess == 0) break;
        excess -= std::min(excess, queued);
        drop(client);
        auto say = note;
        if (say)
            say("Dashboard " + client->deviceName() + " closed: the slowest reader while unsent bytes (" +
                std::to_string(total) + ") passed " + std::to_string(limits_.queuedTotal));
    }
}

void Server::refill(Client& client) {
    // Only time the session left the server free earns messages: however slowly its messages
    // are handled, it cannot send more of them than the limit.
    const auto now = scheduler_.monotonic();
    // With 40 messages a second, half a second since the last read of which 0.2 went on handling
    // earns 0.3 times 40, or 12 messages, up to the burst of 120.
    const auto idle = now - client.counted - client.busy;
    client.counted = now;
    // The handling time has now been subtracted once and must not count against the next interval.
    client.busy = {};
    const double elapsed = std::max(0.0, std::chrono::duration<double>(idle).count());
    client.allowance = std::min(static_cast<double>(limits_.messageBurst),
                                client.allowance + elapsed * static_cast<double>(limits_.messagesPerSecond));
}

void Server::socketBytes(const std::shared_ptr<Client>& client, std::string_view bytes) {
    std::vector<WebSocket::Frame> frames;
    try {
        frames = client->decoder.feed(bytes);
    } catch (const WebSocket::ProtocolError&) {
        return drop(client);  // no close frame, and none of this read's frames count
    }
    // Counted as they arrive, all of this read at once, before any is handled.
    refill(*client);
    // One read can carry many frames, and handling one may close the session, so gone is checked
    // before each.
    for (auto& received : frames) {
        if (client->gone) return;
        // Text and ping frames use up the allowance because each makes the server do work; a close
        // frame is still honoured when nothing is left.
        const bool asks = std::holds_alternative<WebSocket::TextFrame>(received) ||
                          std::holds_alternative<WebSocket::PingFrame>(received);
        // The allowance is fractional, and a message needs a whole unit: at 0.9 the session is
        // closed, at 1.0 the message passes and leaves 0.
        if (asks && client->allowance < 1) {
            // Every message costs an action-log line and work on the main thread.
            auto say = note;
            if (say)
                say("Dashboard " + client->deviceName() + " closed: it sent messages faster than anyone taps (over " +
                    std::to_string(limits_.messagesPerSecond) + " a second)");
            if (client->gone) return;
            return finish(client, WebSocket::encode(WebSocket::Opcode::close, ""));
        }
        if (asks) client->allowance -= 1;
        if (auto* text = std::get_if<WebSocket::TextFrame>(&received)) {
            // The reply may be kept and called long after the handler returns. Holding the client
            // weakly lets an ended session be freed, and the server is not touched unless the lock
            // succeeds on a client that is not gone.
            std::weak_ptr<Client> weak = client;
            Reply reply = [this, weak](const ServerMessage& message) {
                auto to = weak.lock();
                if (!to || to->gone) return;
                auto bytes = frame(WebSocket::encode(message.json()));
                if (!sendable(bytes, isState(message))) return;
                sendTo(to, bytes);
                keepWithinBudget();
            };
            auto handle = onMessage;
            const auto began = scheduler_.monotonic();
            if (handle) handle(text->text, client->deviceName(), std::move(reply));
            // Handling time is added up over all messages of the read, and refill() takes it off
            // at the next one.
            client->busy += scheduler_.monotonic() - began;
        } else if (auto* ping = std::get_if<WebSocket::PingFrame>(&received)) {
            sendTo(client, frame(WebSocket::encode(WebSocket::Opcode::pong, ping->payload)));
            keepWithinBudget();
        } else if (std::holds_alternative<WebSocket::CloseFrame>(received)) {
            // Frames that came after the close in the same read are ignored.
            return finish(client, WebSocket::encode(WebSocket::Opcode::close, ""));
        }
    }
}

bool Server::sentAsBefore(const ServerMessage& message) {
    // Comparing the messages spares the encoding. Both members are needed: stateMessage_ is empty
    // when the last state frame was made for a single session, and then the message has to be
    // written anew.
    if (!isState(message) || !stateFrame_ || !stateMessage_ || !(*stateMessage_ == message)) return false;
    sendToAll(stateFrame_);
    return true;
}

void Server::broadcast(const ServerMessage& message) {
    // With no session open nothing is encoded or remembered; a session that opens later asks
    // currentMessage for its first state.
    if (sockets_.empty() || sentAsBefore(message)) return;
    // The copy is made only when the message has to be written anew, since broadcastNew() may keep
    // it.
    broadcastNew(ServerMessage(message));
}

void Server::broadcast(ServerMessage&& message) {
    if (sockets_.empty() || sentAsBefore(message)) return;
    broadcastNew(std::move(message));
}

void Server::broadcastNew(ServerMessage&& message) {
    const bool state = isState(message);
    // One frame for every session, never a copy each.
    const SharedBytes bytes = frame(WebSocket::encode(message.json()));
    if (!sendable(bytes, state)) return;
    // Has to follow sendable(), which clears stateMessage_ for a new frame. It is not set for a
    // refused state, so the remembered message still matches the remembered frame.
    if (state) stateMessage_ = std::move(message);
    sendToAll(bytes);
}

void Server::broadcast(std::span<const ServerMessage> messages) {
    if (sockets_.empty() || messages.empty()) return;
    // A state keeps its own path, which remembers the frame made for it.
    const bool anyState = std::any_of(messages.begin(), messages.end(), [](const auto& m) { return isState(m); });
    if (messages.size() == 1 || anyState) {
        // Each message goes out in its given order, but as a write of its own.
        for (const auto& message : messages) broadcast(message);
        return;
    }
    std::string joined;
    // WebSocket frames carry their own length, so the receiver can split the joined bytes. The
    // size limit and largestFrame_ see the whole batch as one message.
    for (const auto& message : messages) joined += WebSocket::encode(message.json());
    const SharedBytes bytes = frame(std::move(joined));
    if (sendable(bytes, false)) sendToAll(bytes);
}

void Server::sendToAll(const SharedBytes& bytes) {
    // The sessions' connections side by side: a push touches little else of a session than its
    // socket. Sending calls nothing back, so the list holds still until the slow are dropped.
    const std::size_t room = sessionRoom();
    // Collected here and dropped after the loop, because a drop erases from walk_ while it is
    // being walked.
    std::vector<Client*> slow;
    for (const Member& member : walk_) {
        member.connection->send(bytes);
        if (member.connection->queuedBytes() > room) slow.push_back(member.client);
    }
    for (Client* client : slow) {
        auto it = sockets_.find(client->id);
        if (it != sockets_.end()) stopReading(it->second, room);
    }
    keepWithinBudget();
}

void Server::disconnect(std::string_view deviceID) {
    // Collected first for the same reason as in stopDeviceListener(): dropping changes sockets_.
    std::vector<std::shared_ptr<Client>> closing;
    for (const auto& [id, client] : sockets_)
        if (client->device && client->device->id == deviceID) closing.push_back(client);
    for (const auto& client : closing) drop(client);
}

std::optional<std::string> Server::readDashboardFile(std::string_view name) const {
    // Read from disk on each request, so a changed file is served without a restart.
    return files::read(dashboard_ + "/" + std::string(name));
}

std::string Server::dashboardVersion() const {
    std::string joined;
    // The order is part of the result, since the hash is taken over the joined text. A file that
    // can't be read adds nothing, and a version is still given.
    for (std::string_view name : {"index.html", "app.js", "style.css"})
        if (auto data = readDashboardFile(name)) joined += *data;
    const auto digest = SHA256::hash(joined);
    // Six bytes give twelve hex digits.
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
    // The map is keyed by std::string with the default comparison, so the view has to be turned
    // into a string for the search.
    auto it = deviceListeners_.find(std::string(key));
    if (it == deviceListeners_.end()) return std::nullopt;
    return it->second.listener->port();
}

}  // namespace panelwick
