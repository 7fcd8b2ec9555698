/*
 * Opens a WebSocket as a client to a loopback port and hands its messages over one at a time. A
 * connection moves from connecting through the handshake to open and then ended, which is final;
 * asio handlers drive each step and hold a shared pointer to the connection while they wait.
 * Incoming bytes go through the frame reader to the receive that is armed, outgoing frames through
 * one write queue. Nothing here locks, so calls and the io_context's handlers must not run at the
 * same time.
 */
#include "platform/meeting/WebSocketClient.hpp"

#include <array>
#include <asio.hpp>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

#include "core/base/Base64.hpp"
#include "core/base/Random.hpp"
#include "core/base/Url.hpp"
#include "core/http/WebSocket.hpp"
#include "core/meeting/ListenerOwner.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

using tcp = asio::ip::tcp;
using State = WebSocketConnection::State;
constexpr std::size_t readSize = 4096;

// Where a loopback address points: the port and the request target; none for any other host.
struct Target {
    std::uint16_t port = 0;
    std::string path;
};

// The host is compared as text, so "localhost" is turned down too, and the port must be written
// out. Path "/api" with query "v=1" gives the target "/api?v=1"; an empty path becomes "/".
std::optional<Target> loopbackTarget(const std::string& address) {
    auto url = Url::parse(address);
    if (!url || url->scheme != "ws" || url->host != "127.0.0.1" || !url->port || url->user || url->fragment)
        return std::nullopt;
    Target target{*url->port, url->path.empty() ? "/" : url->path};
    if (url->query) target.path += "?" + *url->query;
    return target;
}

class AsioConnection final : public WebSocketConnection, public std::enable_shared_from_this<AsioConnection> {
public:
    AsioConnection(asio::io_context& context, RandomSource& random, const WebSocketLimits& limits,
                   std::optional<Target> target)
        : socket_(context), timer_(context), random_(random), limits_(limits), target_(std::move(target)),
          reader_(limits.maxMessage), buffer_(readSize) {}

    // Needs the object to be held by a shared_ptr, as connect() makes it. Set onState first: the
    // preparing state is reported before this returns.
    void start() override {
        if (started_) return;
        started_ = true;
        auto self = shared_from_this();
        if (!target_) {
            // Reported from the loop, never from inside start().
            asio::post(socket_.get_executor(), [self] { self->end(State::failed); });
            return;
        }
        report(State::preparing);
        timer_.expires_after(std::chrono::seconds(limits_.handshakeSeconds));
        // Held weakly, so a waiting timer doesn't keep a dropped connection alive. The phase check
        // covers an expiry already queued when the handshake finished, which cancel() can no
        // longer stop.
        timer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            if (auto self = weak.lock(); self && !error && self->phase_ != Phase::open) self->end(State::failed);
        });
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), target_->port);
        socket_.async_connect(endpoint, [self](const std::error_code& error) {
            if (self->phase_ == Phase::ended) return;
            // A refused connect is told apart as waiting, yet it ends this object like a failure:
            // another attempt needs a new connection.
            if (error) return self->end(error == asio::error::connection_refused ? State::waiting : State::failed);
            ::fcntl(self->socket_.native_handle(), F_SETFD, FD_CLOEXEC);
            if (!self->listenerIsOurs()) return self->end(State::failed);
            self->shakeHands();
        });
    }

    void receive(std::function<void(std::optional<std::string>, bool)> done) override {
        if (phase_ == Phase::ended) {
            // The end was already told: tell it again, from the loop.
            asio::post(socket_.get_executor(), [done = std::move(done)] { done(std::nullopt, true); });
            return;
        }
        // Holds one receiver: a second call before a message arrives replaces the first. Armed
        // before the connection opens, it stays here until readHead() delivers to it.
        pending_ = std::move(done);
        if (phase_ == Phase::open) asio::post(socket_.get_executor(), [self = shared_from_this()] { self->deliver(); });
    }

    void send(std::string text) override {
        if (phase_ != Phase::open) return;
        write(WebSocket::Opcode::text, text);
    }

    void cancel() override {
        if (phase_ == Phase::ended) return;
        // Dropped first so that end() doesn't call it: after a cancel the receiver hears nothing,
        // only the state is reported.
        pending_ = nullptr;
        end(State::cancelled, true);
    }

private:
    enum class Phase { connecting, handshake, open, ended };

    std::array<std::uint8_t, 4> maskKey() {
        std::array<std::uint8_t, 4> key{};
        random_.fill(key);
        return key;
    }

    // Any local user's process may hold the port before the app meant to does, and the
    // handshake carries the app's token: the other end must be this user's. Unverifiable
    // only where the kernel's tables cannot be read at all.
    bool listenerIsOurs() {
        std::error_code error;
        const auto local = socket_.local_endpoint(error);
        if (error) return false;
        bool read = false;
        // A listener on an IPv6 socket can also take IPv4 connections, and is then listed in the
        // second table. The first table that names an owner decides; if one was readable but none
        // names an owner, the answer is no.
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            auto text = files::readFile(table, {.limit = 32 << 20});
            if (!text.ok()) continue;
            read = true;
            if (auto owner = ListenerOwner::find(text.data, target_->port, local.port())) return *owner == ::geteuid();
        }
        return !read;
    }

    void shakeHands() {
        phase_ = Phase::handshake;
        std::array<std::uint8_t, 16> nonce{};
        random_.fill(nonce);
        key_ = base64::encode(std::span<const std::uint8_t>(nonce));
        queue(WebSocket::clientRequest("127.0.0.1:" + std::to_string(target_->port), target_->path, key_));
        readHead();
    }

    void readHead() {
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const std::error_code& error, std::size_t n) {
            if (self->phase_ != Phase::handshake) return;
            if (error) return self->end(State::failed);
            self->head_.append(self->buffer_.data(), n);
            // With the blank line found at 120, the head passed on is bytes 0 to 121, keeping the
            // last header's line break, and frames start at 124. Those later bytes don't count
            // towards maxHandshake.
            const std::size_t end = self->head_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (self->head_.size() > self->limits_.maxHandshake) return self->end(State::failed);
                return self->readHead();
            }
            if (end + 4 > self->limits_.maxHandshake || !WebSocket::acceptsHandshake(self->head_.substr(0, end + 2), self->key_))
                return self->end(State::failed);
            // Frames that came with the answer.
            self->reader_.feed(std::string_view(self->head_).substr(end + 4));
            self->head_.clear();
            self->head_.shrink_to_fit();
            self->timer_.cancel();
            // Set before the report, so a send() made from onState goes through. That callback may
            // also cancel, hence the second look at the phase.
            self->phase_ = Phase::open;
            self->report(State::ready);
            if (self->phase_ == Phase::open && self->pending_) self->deliver();
        });
    }

    // Hands the armed receive the next message, reading only as long as it needs one.
    void deliver() {
        // Frames are parsed only while a receive is armed, pings and closes included; otherwise
        // they wait in the reader or the socket.
        while (phase_ == Phase::open && pending_ && !overflowed_) {
            std::optional<WebSocket::ServerFrame> frame;
            try {
                frame = reader_.next();
            } catch (const WebSocket::ProtocolError&) {
                return end(State::failed);
            }
            if (!frame) return readMore();
            if (auto* message = std::get_if<WebSocket::Message>(&*frame)) {
                // Moved out before the call because the receiver may arm the next receive from
                // inside it. The loop then goes on with that one, and the deliver() that receive()
                // posted finds nothing to do or a read already under way.
                auto done = std::move(pending_);
                pending_ = nullptr;
                done(std::move(message->data), false);
            } else if (auto* ping = std::get_if<WebSocket::PingFrame>(&*frame)) {
                write(WebSocket::Opcode::pong, ping->payload);
            } else if (std::holds_alternative<WebSocket::CloseFrame>(*frame)) {
                write(WebSocket::Opcode::close, {});
                return end(State::failed);
            }
        }
    }

    void readMore() {
        // Several deliver() calls may get here before data comes; a second read would share
        // buffer_ with the first.
        if (reading_) return;
        reading_ = true;
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const std::error_code& error, std::size_t n) {
            self->reading_ = false;
            if (self->phase_ != Phase::open) return;
            if (error) return self->end(State::failed);
            self->reader_.feed(std::string_view(self->buffer_.data(), n));
            self->deliver();
        });
    }

    // The protocol wants a fresh mask for each client frame, so the key is drawn here and not
    // kept.
    void write(WebSocket::Opcode op, std::string_view payload) { queue(WebSocket::encodeClient(op, payload, maskKey())); }

    void queue(std::string bytes) {
        // A peer that pings and never reads would have us hold every pong.
        if (queued_ + bytes.size() > limits_.maxQueued) {
            // Ended from the loop: this may be a call made on the connection.
            if (!overflowed_) asio::post(socket_.get_executor(), [self = shared_from_this()] { self->end(State::failed); });
            overflowed_ = true;
            return;
        }
        // Counts the frame being written as well. With maxQueued at 1000 and 900 queued, 100 more
        // bytes fit and 101 end the connection.
        queued_ += bytes.size();
        writes_.push_back(std::move(bytes));
        // A size of one means no write was running; otherwise flush()'s handler gets to the new
        // entry in turn. Two writes at once could mix their bytes on the socket.
        if (writes_.size() == 1) flush();
    }

    void flush() {
        // The buffer points into the front string, so that entry must stay until the handler pops
        // it. Adding to the back of a deque leaves it in place.
        asio::async_write(socket_, asio::buffer(writes_.front()), [self = shared_from_this()](const std::error_code& error, std::size_t) {
            if (self->phase_ == Phase::ended) return;
            if (error) return self->end(State::failed);
            self->queued_ -= self->writes_.front().size();
            self->writes_.pop_front();
            if (!self->writes_.empty()) self->flush();
        });
    }

    // Ends the connection and tells so: from the loop when asked from inside a call.
    void end(State state, bool later = false) {
        if (phase_ == Phase::ended) return;
        // Set before anything else: the callbacks below may call back in, and the aborted handlers
        // check it before they touch the emptied queue.
        phase_ = Phase::ended;
        std::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        writes_.clear();
        queued_ = 0;
        auto done = std::move(pending_);
        pending_ = nullptr;
        // The receiver hears of the end before onState does, and is called directly even when the
        // report is posted.
        if (done) done(std::nullopt, true);
        if (later) asio::post(socket_.get_executor(), [self = shared_from_this(), state] { self->report(state); });
        else report(state);
    }

    void report(State state) {
        if (onState) onState(state);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    RandomSource& random_;
    WebSocketLimits limits_;
    std::optional<Target> target_;
    WebSocket::MessageReader reader_;
    std::vector<char> buffer_;
    std::string head_;
    std::string key_;
    std::deque<std::string> writes_;
    std::size_t queued_ = 0;
    bool overflowed_ = false;
    std::function<void(std::optional<std::string>, bool)> pending_;
    Phase phase_ = Phase::connecting;
    bool started_ = false;
    bool reading_ = false;
};

class AsioWebSocketClient final : public WebSocketClient {
public:
    AsioWebSocketClient(asio::io_context& context, RandomSource& random, WebSocketLimits limits)
        : context_(context), random_(random), limits_(limits) {}

    // Always gives a connection: an address that was turned down shows as a failed state after
    // start().
    std::shared_ptr<WebSocketConnection> connect(const std::string& address) override {
        return std::make_shared<AsioConnection>(context_, random_, limits_, loopbackTarget(address));
    }

private:
    // Both references are passed on to the connections, so the context and the random source must
    // outlive the client and all of them.
    asio::io_context& context_;
    RandomSource& random_;
    WebSocketLimits limits_;
};

}  // namespace

std::unique_ptr<WebSocketClient> makeLinuxWebSocketClient(asio::io_context& context, RandomSource& random,
                                                          WebSocketLimits limits) {
    return std::make_unique<AsioWebSocketClient>(context, random, limits);
}

}  // namespace panelwick
